#pragma once

#include "Core/Task/TASK_STATUS.h"

#include <QPointer>
#include <QPushButton>
#include <QString>

#include <optional>

namespace velmora {

// A button that carries the identity of the record it stands for (uid, colour as "#rrggbb" text,
// free text, a task status), so one action handler serves many buttons and reads the record
// from the sender: the chips of popup-menu rows, the close button of tag chips, the property
// buttons of the task and card panels.
//
// A click runs in this order: clicked() (receivers see `selected` as it was), then, with
// `needSelected`, `selected` flips, then, when `delegate` sits in a popup window, that window
// closes, so a click on a chip ends its menu.
//
// The selected look is painted on the parent widget: #F3F3F3 at alpha 0.8 when selected, white
// otherwise; without a parent nothing is painted. GUI thread only.
class MSDButtonWithUid : public QPushButton
{
    Q_OBJECT

public:
    explicit MSDButtonWithUid(QWidget *parent = nullptr);
    explicit MSDButtonWithUid(const QString &text, QWidget *parent = nullptr);

    std::optional<QString> uid;
    std::optional<QString> color;
    std::optional<QString> information;
    // The popup menu showing the button (a widget inside a Qt::Popup or tool window). Weak: the
    // menu may close and go away while the button is still referenced by a pending action.
    QPointer<QWidget> delegate;
    std::optional<TASK_STATUS> status;
    // A click toggles `selected`.
    bool needSelected = false;

    bool selected() const { return m_selected; }
    void setSelected(bool selected);

    // The parent's background in each look.
    static QColor selectedBackground();
    static QColor unselectedBackground();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void afterClick();

    bool m_selected = false;
    bool m_clickSeen = false;
};

} // namespace velmora
