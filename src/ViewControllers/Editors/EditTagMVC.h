#pragma once

#include "Controls/SDViewControllerWithPopover.h"
#include "ViewControllers/Editors/EditTagLogic.h"

class QLineEdit;

namespace velmora {

class EditorColorWell;
class MSDCustomButton;
class NavigatorAccess;

// The tag editor popover (250 × 300): name and colour; read-only for another creator's tag.
class EditTagMVC : public SDViewControllerWithPopover
{
    Q_OBJECT
public:
    EditTagMVC(DbQueue &queue, const std::optional<QString> &tagUid,
        const std::optional<QString> &parentUid, NavigatorAccess *navigator = nullptr,
        EditorServices services = {}, QWidget *parent = nullptr);

    EditTagLogic &logic() { return m_logic; }
    QLineEdit *tf_name() const { return m_name; }
    EditorColorWell *cw_color() const { return m_color; }
    MSDCustomButton *b_ok() const { return m_ok; }

    void ok();

private:
    EditTagLogic m_logic;
    NavigatorAccess *m_navigator;
    std::optional<QString> m_parentUid;
    QLineEdit *m_name;
    EditorColorWell *m_color;
    MSDCustomButton *m_ok;
};

} // namespace velmora
