#pragma once

#include "Controls/SDViewControllerWithPopover.h"
#include "ViewControllers/Editors/EditMarkerLogic.h"

class QCheckBox;
class QLineEdit;

namespace velmora {

class EditorColorWell;
class MSDCustomButton;

// The marker editor popover (250 × 300): name, capitals, letter and background colours, and a
// preview of the marker; read-only for another creator's marker.
class EditMarkerMVC : public SDViewControllerWithPopover
{
    Q_OBJECT
public:
    EditMarkerMVC(DbQueue &queue, const std::optional<QString> &markerUid,
        EditorServices services = {}, QWidget *parent = nullptr);

    EditMarkerLogic &logic() { return m_logic; }
    QLineEdit *tf_name() const { return m_name; }
    EditorColorWell *cw_lettersColor() const { return m_letters; }
    EditorColorWell *cw_backgroundColor() const { return m_background; }
    QCheckBox *b_isUppercased() const { return m_upper; }
    // The preview chip: the name in the letters' colour on the background.
    QWidget *preview() const { return m_preview; }

    void ok();

private:
    void updatePreview();

    EditMarkerLogic m_logic;
    QLineEdit *m_name;
    QCheckBox *m_upper;
    EditorColorWell *m_letters;
    EditorColorWell *m_background;
    QWidget *m_preview;
};

} // namespace velmora
