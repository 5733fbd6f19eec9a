#pragma once

#include <QListView>

namespace velmora {

// The member list of the board and project editors: reports a click on a row's remove button.
class EditorMembersView : public QListView
{
    Q_OBJECT
public:
    explicit EditorMembersView(QWidget *parent = nullptr);

Q_SIGNALS:
    void removeClicked(const QString &login);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace velmora
