#pragma once

#include "Controls/SDViewControllerWithPopover.h"
#include "Controls/TypingSession.h"
#include "Core/Database/Row.h"
#include "ViewControllers/Editors/EditMarkerLogic.h"

#include <memory>

class QCheckBox;
class QLineEdit;

namespace velmora {

class EditorColorWell;
class EditorRecordWatch;
class MSDCustomButton;

// The marker editor popover (250 × 300): name, capitals, letter and background colours, and a
// preview of the marker; read-only for another creator's marker.
//
// The marker is read, and OK's save written, on a worker: the editor opens at once with its
// fields off and fills when the marker arrives (loaded()); while a save runs OK is off, and the
// editor closes when it is stored (or shows the failure). A closed editor drops what arrives.
// While it is open, a change stored to the marker (a sync) shows in the fields the user has not
// touched.
class EditMarkerMVC : public SDViewControllerWithPopover
{
    Q_OBJECT
public:
    EditMarkerMVC(DbQueue &queue, const std::optional<QString> &markerUid,
        EditorServices services = {}, QWidget *parent = nullptr);
    ~EditMarkerMVC() override;

    bool isLoaded() const { return m_logic != nullptr; }
    // The rules, once the marker is read (isLoaded()).
    EditMarkerLogic &logic() { return *m_logic; }
    bool isSaving() const { return m_saving; }
    QLineEdit *tf_name() const { return m_name; }
    EditorColorWell *cw_lettersColor() const { return m_letters; }
    EditorColorWell *cw_backgroundColor() const { return m_background; }
    QCheckBox *b_isUppercased() const { return m_upper; }
    MSDCustomButton *b_ok() const { return m_ok; }
    // The preview chip: the name in the letters' colour on the background.
    QWidget *preview() const { return m_preview; }

    void ok();

Q_SIGNALS:
    void loaded();
    // A stored change to the marker reached the fields.
    void followed();
    // A save ended; the editor closes after a stored one.
    void saved(EditMarkerLogic::SaveResult result);

private:
    void updatePreview();
    void showLoaded();
    void finishSave(EditMarkerLogic::SaveResult result);
    void follow(const Rows &rows);

    std::shared_ptr<EditMarkerLogic> m_logic;
    bool m_saving = false;
    MSDCustomButton *m_ok;
    QLineEdit *m_name;
    // The name as typed: the field follows the stored name until the user types in it.
    TypingSession m_nameTyping { QStringLiteral("marker"), QStringLiteral("name") };
    QCheckBox *m_upper;
    EditorColorWell *m_letters;
    EditorColorWell *m_background;
    QWidget *m_preview;
    std::unique_ptr<EditorRecordWatch> m_watch;
};

} // namespace velmora
