#pragma once

#include "Controls/MSDPopover.h"
#include "Controls/SDViewControllerWithPopover.h"
#include "ViewControllers/Editors/EditProjectLogic.h"

#include <QPointer>

class QCheckBox;
class QLineEdit;

namespace velmora {

class EditorMembersModel;
class EditorMembersView;
class MSDCustomButton;
class NavigatorAccess;

// The project editor popover (250 × 300): name, do-not-track switch and members (46-point
// rows, the creator first with the leader mark). The creator adds members through the employee
// picker in a 250 × 300 popover of its own; other members may leave.
class EditProjectMVC : public SDViewControllerWithPopover
{
    Q_OBJECT
public:
    EditProjectMVC(DbQueue &queue, QString currentLogin, const std::optional<QString> &projectUid,
        const std::optional<QString> &parentUid, NavigatorAccess *navigator = nullptr,
        EditorServices services = {}, QWidget *parent = nullptr);

    EditProjectLogic &logic() { return m_logic; }
    QLineEdit *tf_name() const { return m_name; }
    QCheckBox *sw_doNotTrackChanges() const { return m_quiet; }
    EditorMembersView *tableView() const { return m_table; }
    EditorMembersModel *members() const { return m_members; }
    MSDCustomButton *b_footer() const { return m_footer; }
    MSDPopover *SVpopover() const { return m_pickerPopover; }

    void footerTap();
    void saveDidClick();

private:
    void updateUsers();

    DbQueue &m_queue;
    EditProjectLogic m_logic;
    NavigatorAccess *m_navigator;
    std::optional<QString> m_parentUid;
    QLineEdit *m_name;
    QCheckBox *m_quiet;
    EditorMembersView *m_table;
    EditorMembersModel *m_members;
    MSDCustomButton *m_footer;
    QPointer<MSDPopover> m_pickerPopover;
};

} // namespace velmora
