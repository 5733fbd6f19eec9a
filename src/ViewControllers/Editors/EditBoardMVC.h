#pragma once

#include "Controls/MSDPopover.h"
#include "Controls/SDViewControllerWithPopover.h"
#include "Controls/TypingSession.h"
#include "Core/Database/Row.h"
#include "ViewControllers/Editors/EditBoardLogic.h"

#include <QPointer>

#include <chrono>
#include <memory>

class QLineEdit;
class QMenu;

namespace velmora {

class EditorMembersModel;
class EditorRecordWatch;
class EditorMembersView;
class MSDCustomButton;
class NavigatorAccess;

// The board editor: name and members with their roles (40-point rows, the creator first). The
// creator adds members by role through a menu and the employee picker (250 × 300 popover); the
// creator and administrators save; a saved board opens in the navigator a moment later.
//
// The board is read on a worker: the editor opens at once with its fields empty and disabled,
// and shows them when the read arrives (loaded()). OK's save is written on a worker too, with
// OK off meanwhile; the editor closes when it is stored (or shows the failure). An editor closed
// before an answer drops it. While it is open, a change stored to the board (a sync) shows in the
// name and members the user has not touched.
class EditBoardMVC : public SDViewControllerWithPopover
{
    Q_OBJECT
public:
    static constexpr int width = 320;
    static constexpr int height = 380;

    EditBoardMVC(DbQueue &queue, QString currentLogin, const std::optional<QString> &boardUid,
        const std::optional<QString> &parentUid, NavigatorAccess *navigator = nullptr,
        EditorServices services = {}, QWidget *parent = nullptr);
    ~EditBoardMVC() override;

    // The rules, once the board is read (isLoaded()).
    bool isLoaded() const { return m_logic != nullptr; }
    EditBoardLogic &logic() { return *m_logic; }
    QLineEdit *tf_name() const { return m_name; }
    EditorMembersView *tableView() const { return m_table; }
    EditorMembersModel *members() const { return m_members; }
    MSDCustomButton *b_save() const { return m_save; }
    MSDCustomButton *b_footer() const { return m_footer; }
    QMenu *addMenu() const { return m_menu; }
    MSDPopover *SVpopover() const { return m_pickerPopover; }
    // How long after a save the board opens (the navigator must have its row first).
    void setOpenDelay(std::chrono::milliseconds delay) { m_openDelay = delay; }

    bool isSaving() const { return m_saving; }

    void footerTap();
    // A role was chosen in the add-member menu: the picker opens for that role.
    void openPicker(BOARD_ROLES role);
    void saveDidClick();

Q_SIGNALS:
    // The board was read and the fields show it.
    void loaded();
    // A stored change to the board reached the name and the members.
    void followed();
    // A save ended; the editor closes after a stored one.
    void saved(EditBoardLogic::SaveResult result);

private:
    void finishSave(EditBoardLogic::SaveResult result, const EditBoardLogic &stored);
    void startRead(const std::optional<QString> &boardUid, QString currentLogin,
        EditorServices services);
    void showLoaded(std::unique_ptr<EditBoardLogic> logic);
    void updateUsers();
    void showRights();
    void follow();

    DbQueue &m_queue;
    std::unique_ptr<EditBoardLogic> m_logic;
    NavigatorAccess *m_navigator;
    // The navigator's lifetime: m_navigator is used only while it holds.
    QPointer<QObject> m_navigatorContext;
    std::optional<QString> m_parentUid;
    std::chrono::milliseconds m_openDelay { 2000 };
    QLineEdit *m_name;
    // The name as typed: the field follows the stored name until the user types in it.
    TypingSession m_nameTyping { QStringLiteral("board"), QStringLiteral("name") };
    EditorMembersView *m_table;
    EditorMembersModel *m_members;
    MSDCustomButton *m_footer;
    MSDCustomButton *m_save;
    QMenu *m_menu;
    QPointer<MSDPopover> m_pickerPopover;
    bool m_saving = false;
    std::unique_ptr<EditorRecordWatch> m_watch;
    // The newest read made for a stored change: an older one that ends later is dropped.
    quint64 m_follows = 0;
};

} // namespace velmora
