#pragma once

#include "Controls/SDViewControllerWithPopover.h"
#include "Controls/TypingSession.h"
#include "Core/Database/Row.h"
#include "ViewControllers/Editors/EditTagLogic.h"

#include <memory>

class QLineEdit;

namespace velmora {

class EditorColorWell;
class EditorRecordWatch;
class MSDCustomButton;
class NavigatorAccess;

// The tag editor popover (250 × 300): name and colour; read-only for another creator's tag.
//
// The tag is read, and OK's save written, on a worker: the editor opens at once with its fields
// off and fills when the tag arrives (loaded()); while a save runs OK is off, and the editor
// closes when it is stored (or shows the failure). A closed editor drops what arrives. While it
// is open, a change stored to the tag (a sync) shows in the fields the user has not touched.
class EditTagMVC : public SDViewControllerWithPopover
{
    Q_OBJECT
public:
    EditTagMVC(DbQueue &queue, const std::optional<QString> &tagUid,
        const std::optional<QString> &parentUid, NavigatorAccess *navigator = nullptr,
        EditorServices services = {}, QWidget *parent = nullptr);
    ~EditTagMVC() override;

    bool isLoaded() const { return m_logic != nullptr; }
    // The rules, once the tag is read (isLoaded()).
    EditTagLogic &logic() { return *m_logic; }
    bool isSaving() const { return m_saving; }
    QLineEdit *tf_name() const { return m_name; }
    EditorColorWell *cw_color() const { return m_color; }
    MSDCustomButton *b_ok() const { return m_ok; }

    void ok();

Q_SIGNALS:
    void loaded();
    // A stored change to the tag reached the fields.
    void followed();
    // A save ended; the editor closes after a stored one.
    void saved(EditTagLogic::SaveResult result);

private:
    void showLoaded();
    void finishSave(EditTagLogic::SaveResult result);
    void follow(const Rows &rows);

    std::shared_ptr<EditTagLogic> m_logic;
    bool m_saving = false;
    NavigatorAccess *m_navigator;
    std::optional<QString> m_parentUid;
    QLineEdit *m_name;
    // The name as typed: the field follows the stored name until the user types in it.
    TypingSession m_nameTyping { QStringLiteral("tag"), QStringLiteral("name") };
    EditorColorWell *m_color;
    MSDCustomButton *m_ok;
    std::unique_ptr<EditorRecordWatch> m_watch;
};

} // namespace velmora
