#pragma once

#include <QPointer>
#include <QWidget>

namespace velmora {

class MSDPopover;

// The base of the entity editors shown in a popover (board, project, tag, marker and user
// editors): keeps the popover that shows it and closes it on cancel.
class SDViewControllerWithPopover : public QWidget
{
    Q_OBJECT

public:
    explicit SDViewControllerWithPopover(QWidget *parent = nullptr);

    QPointer<MSDPopover> popover;

    // Closes the popover; nothing when it is already gone.
    void cancel();

protected:
    // The field that takes the keyboard whenever the editor appears (a new entity's name, so
    // the user types at once); none: the window's own choice.
    void setFirstResponderOnAppear(QWidget *field) { m_firstResponder = field; }
    void showEvent(QShowEvent *event) override;

private:
    QPointer<QWidget> m_firstResponder;
};

} // namespace velmora
