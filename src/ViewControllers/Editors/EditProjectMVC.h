#pragma once

#include "Controls/MSDPopover.h"
#include "Controls/SDViewControllerWithPopover.h"
#include "Controls/TypingSession.h"
#include "Core/Database/Row.h"
#include "ViewControllers/Editors/EditProjectLogic.h"

#include <QPointer>

#include <memory>

class QCheckBox;
class QLineEdit;

namespace velmora {

class EditorMembersModel;
class EditorRecordWatch;
class EditorMembersView;
class MSDCustomButton;
class NavigatorAccess;

// The project editor popover (250 × 300): name, do-not-track switch and members (46-point
// rows, the creator first with the leader mark). The creator adds members through the employee
// picker in a 250 × 300 popover of its own; other members may leave.
//
// The project is read, and Save's write made, on a worker: the editor opens at once with its
// fields off and fills when the project arrives (loaded()); while a save runs Save is off, and
// the editor closes when it is stored (or shows the failure). A closed editor drops what arrives.
// While it is open, a change stored to the project (a sync) shows in the fields and members the
// user has not touched.
class EditProjectMVC : public SDViewControllerWithPopover
{
    Q_OBJECT
public:
    EditProjectMVC(DbQueue &queue, QString currentLogin, const std::optional<QString> &projectUid,
        const std::optional<QString> &parentUid, NavigatorAccess *navigator = nullptr,
        EditorServices services = {}, QWidget *parent = nullptr);
    ~EditProjectMVC() override;

    bool isLoaded() const { return m_logic != nullptr; }
    // The rules, once the project is read (isLoaded()).
    EditProjectLogic &logic() { return *m_logic; }
    bool isSaving() const { return m_saving; }
    MSDCustomButton *b_save() const { return m_save; }
    QLineEdit *tf_name() const { return m_name; }
    QCheckBox *sw_doNotTrackChanges() const { return m_quiet; }
    EditorMembersView *tableView() const { return m_table; }
    EditorMembersModel *members() const { return m_members; }
    MSDCustomButton *b_footer() const { return m_footer; }
    MSDPopover *SVpopover() const { return m_pickerPopover; }

    void footerTap();
    void saveDidClick();

Q_SIGNALS:
    void loaded();
    // A stored change to the project reached the fields and the members.
    void followed();
    // A save ended; the editor closes after a stored one.
    void saved(EditProjectLogic::SaveResult result);

private:
    void showLoaded();
    void finishSave(EditProjectLogic::SaveResult result);
    void updateUsers();
    void follow();

    DbQueue &m_queue;
    std::shared_ptr<EditProjectLogic> m_logic;
    bool m_saving = false;
    MSDCustomButton *m_save;
    NavigatorAccess *m_navigator;
    std::optional<QString> m_parentUid;
    QLineEdit *m_name;
    // The name as typed: the field follows the stored name until the user types in it.
    TypingSession m_nameTyping { QStringLiteral("project"), QStringLiteral("name") };
    QCheckBox *m_quiet;
    EditorMembersView *m_table;
    EditorMembersModel *m_members;
    MSDCustomButton *m_footer;
    QPointer<MSDPopover> m_pickerPopover;
    std::unique_ptr<EditorRecordWatch> m_watch;
    // The newest read made for a stored change: an older one that ends later is dropped.
    quint64 m_follows = 0;
};

} // namespace velmora
