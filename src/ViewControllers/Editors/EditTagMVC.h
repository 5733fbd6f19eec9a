#pragma once

#include "Controls/SDViewControllerWithPopover.h"
#include "ViewControllers/Editors/EditTagLogic.h"

#include <memory>

class QLineEdit;

namespace velmora {

class EditorColorWell;
class MSDCustomButton;
class NavigatorAccess;

// The tag editor popover (250 × 300): name and colour; read-only for another creator's tag.
//
// The tag is read, and OK's save written, on a worker: the editor opens at once with its fields
// off and fills when the tag arrives (loaded()); while a save runs OK is off, and the editor
// closes when it is stored (or shows the failure). A closed editor drops what arrives.
class EditTagMVC : public SDViewControllerWithPopover
{
    Q_OBJECT
public:
    EditTagMVC(DbQueue &queue, const std::optional<QString> &tagUid,
        const std::optional<QString> &parentUid, NavigatorAccess *navigator = nullptr,
        EditorServices services = {}, QWidget *parent = nullptr);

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
    // A save ended; the editor closes after a stored one.
    void saved(EditTagLogic::SaveResult result);

private:
    void showLoaded();
    void finishSave(EditTagLogic::SaveResult result);

    std::shared_ptr<EditTagLogic> m_logic;
    bool m_saving = false;
    NavigatorAccess *m_navigator;
    std::optional<QString> m_parentUid;
    QLineEdit *m_name;
    EditorColorWell *m_color;
    MSDCustomButton *m_ok;
};

} // namespace velmora
