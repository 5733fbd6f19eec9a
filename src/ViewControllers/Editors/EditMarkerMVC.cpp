/*
 * Builds the marker editor popover and drives EditMarkerLogic from it. The constructor lays out
 * fixed-geometry controls and disables them. It then either creates the logic at once for a new
 * marker or builds it on a worker, and showLoaded() fills and enables the fields when it is ready.
 * For an existing marker an EditorRecordWatch then feeds the stored rows to follow(), which merges
 * them through storedChanged(). OK saves a copy of the logic on a worker, and finishSave() closes
 * the popover or keeps it open depending on the SaveResult. Every field change redraws the preview
 * chip.
 */
#include "ViewControllers/Editors/EditMarkerMVC.h"

#include "Controls/Alerts.h"
#include "Controls/MSDCustomButton.h"
#include "Core/Database/WorkerRead.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/RecordEdit.h"
#include "ViewControllers/Editors/EditorColorWell.h"
#include "ViewControllers/Editors/EditorForm.h"
#include "ViewControllers/Editors/EditorRecordWatch.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace velmora {

EditMarkerMVC::EditMarkerMVC(
    DbQueue &queue, const std::optional<QString> &markerUid, EditorServices services, QWidget *parent)
    : SDViewControllerWithPopover(parent)
{
    // Controls are stacked at fixed offsets below the margin, each spanning the width less a
    // margin on each side, with the colour wells right-aligned.
    const int m = EditorForm::margin;
    const int w = EditorForm::popoverWidth;
    resize(w, EditorForm::popoverHeight);
    EditorForm::whiteBackground(this);
    EditorForm::caption(QStringLiteral("STR_NAME"), this)->setGeometry(m, m, w - 2 * m, 16);
    m_name = EditorForm::field(QStringLiteral("STR_NAME"), this);
    m_name->setGeometry(m, m + 18, w - 2 * m, 26);
    // Ties the field to m_nameTyping, so later show() calls do not overwrite text while the user
    // is typing in it.
    EditorForm::typeThrough(m_name, m_nameTyping);
    m_upper = EditorForm::checkBox(QStringLiteral("STR_ALL_UPPERCASE"), w - 2 * m, this);
    m_upper->setGeometry(m, m + 52, w - 2 * m, 22);
    EditorForm::caption(QStringLiteral("STR_LETTERS_COLOR"), this)->setGeometry(m, m + 82, 160, 24);
    m_letters = new EditorColorWell(this);
    m_letters->setGeometry(w - m - 44, m + 82, 44, 24);
    EditorForm::caption(QStringLiteral("STR_BACKGROUND_COLOR"), this)->setGeometry(m, m + 114, 160, 24);
    m_background = new EditorColorWell(this);
    m_background->setGeometry(w - m - 44, m + 114, 44, 24);
    m_preview = new QLabel(this);
    // m_preview is declared as a QWidget, and this cast relies on it being the QLabel created just
    // above.
    auto *preview = static_cast<QLabel *>(m_preview);
    preview->setTextFormat(Qt::PlainText);
    preview->setAlignment(Qt::AlignCenter);
    preview->setGeometry(m, m + 152, w - 2 * m, 28);
    auto *cancel = EditorForm::button(QStringLiteral("STR_CANCEL"), false, this);
    auto *ok = EditorForm::button(QStringLiteral("STR_OK"), true, this);
    m_ok = ok;
    // The two buttons split the width less three margins (left, middle, right). With the 250 width
    // and a margin of 10, each would be 115 wide.
    const int bw = (w - 3 * m) / 2;
    const int y = EditorForm::popoverHeight - m - EditorForm::buttonHeight;
    cancel->setGeometry(m, y, bw, EditorForm::buttonHeight);
    ok->setGeometry(2 * m + bw, y, bw, EditorForm::buttonHeight);
    connect(cancel, &QAbstractButton::clicked, this, [this] { this->cancel(); });
    connect(ok, &QAbstractButton::clicked, this, [this] { this->ok(); });

    // Nothing to type into or press until the marker is read; Cancel works at once.
    for (QWidget *control : { static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_upper),
             static_cast<QWidget *>(m_letters), static_cast<QWidget *>(m_background), static_cast<QWidget *>(m_ok) })
        control->setEnabled(false);
    connect(m_name, &QLineEdit::textChanged, this, [this] { updatePreview(); });
    connect(m_upper, &QCheckBox::toggled, this, [this] { updatePreview(); });
    connect(m_letters, &EditorColorWell::colorChanged, this, [this] { updatePreview(); });
    connect(m_background, &EditorColorWell::colorChanged, this, [this] { updatePreview(); });
    // Draws the chip once before any marker arrives, from the empty name and the wells' initial
    // colours.
    updatePreview();
    // A new marker reads nothing, so its logic is built here on the calling thread and shown at
    // once.
    if (!markerUid) {
        // A new marker reads nothing.
        m_logic = std::make_shared<EditMarkerLogic>(queue, markerUid, std::move(services));
        showLoaded();
        setFirstResponderOnAppear(m_name);
        return;
    }
    // For an existing marker the logic is constructed on the worker with the worker's queue, so
    // the fetch happens there. The ready logic comes back through the second lambda.
    readOnWorker(
        queue, this,
        [markerUid, services = std::move(services)](DbQueue &open) {
            return std::make_shared<EditMarkerLogic>(open, markerUid, services);
        },
        [this](std::shared_ptr<EditMarkerLogic> logic) {
            m_logic = std::move(logic);
            showLoaded();
        });
}

EditMarkerMVC::~EditMarkerMVC() = default;

void EditMarkerMVC::showLoaded()
{
    // A missing marker leaves the fields empty. canEdit() is then false, so only the read-only
    // name and OK become usable, and OK's save returns NoMarker, which closes the editor.
    if (m_logic->hasMarker()) {
        const Marker &marker = m_logic->marker();
        m_nameTyping.show(EditorForm::editedRecord(), marker.name());
        m_upper->setChecked(marker.isUppercase());
        m_letters->setColor(marker.foregroundColor(1.0));
        m_background->setColor(marker.backgroundColor());
    }
    const bool editable = m_logic->canEdit();
    m_name->setEnabled(true);
    // The name is read-only rather than disabled, so another creator's marker name can still be
    // selected and copied.
    m_name->setReadOnly(!editable);
    for (QWidget *control : { static_cast<QWidget *>(m_upper), static_cast<QWidget *>(m_letters),
             static_cast<QWidget *>(m_background) })
        control->setEnabled(editable);
    m_ok->setEnabled(true);
    // Focus is set here only when the popover is already visible; otherwise the focus-on-appear
    // set in the constructor covers a new marker.
    if (m_logic->isNewEntity() && isVisible())
        m_name->setFocus(Qt::OtherFocusReason);
    updatePreview();
    // Only an existing, found marker is watched; the callback receives the table's rows for this
    // uid.
    if (m_logic->hasMarker() && !m_logic->isNewEntity())
        m_watch = std::make_unique<EditorRecordWatch>(m_logic->queue(),
            Marker::meta().databaseTableName(), m_logic->marker().uid(), this,
            [this](const Rows &rows) { follow(rows); });
    Q_EMIT loaded();
}

void EditMarkerMVC::follow(const Rows &rows)
{
    std::optional<Marker> stored;
    // An empty row set or a first row that fails to parse counts as deleted, and storedChanged()
    // then leaves the fields as shown.
    if (!rows.empty())
        if (Result<Marker> marker = Marker::fromRow(rows.front()); marker.ok())
            stored = std::move(marker.value());
    // The current control values go in as shown, so storedChanged() keeps every field the user
    // changed.
    const EditMarkerLogic::Form form = m_logic->storedChanged(stored,
        { m_name->text(), m_background->color(), m_letters->color(), m_upper->isChecked() });
    // Shown unless the user types in the field.
    m_nameTyping.show(EditorForm::editedRecord(), form.name);
    // A control is set only when its value differs, so controls that already match are left
    // untouched.
    if (form.background != m_background->color())
        m_background->setColor(form.background);
    if (form.letters != m_letters->color())
        m_letters->setColor(form.letters);
    if (form.isUppercase != m_upper->isChecked())
        m_upper->setChecked(form.isUppercase);
    updatePreview();
    Q_EMIT followed();
}

void EditMarkerMVC::updatePreview()
{
    auto *preview = static_cast<QLabel *>(m_preview);
    const QString name = m_name->text();
    // The chip uses QColor::name(), which gives a #rrggbb text, for both the background and the
    // letters.
    preview->setText(m_upper->isChecked() ? name.toUpper() : name);
    preview->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; }")
                               .arg(m_background->color().name(), m_letters->color().name()));
}

void EditMarkerMVC::ok()
{
    // Clicks are ignored before the logic exists, while a save runs, or with an empty name.
    if (!m_logic || m_saving || m_name->text().isEmpty())
        return;
    // What was typed is the name saved; the field follows the stored name again.
    m_nameTyping.end(TypingSession::Cause::Return);
    // The save works on a copy on the worker: the form keeps its rules if it fails.
    m_saving = true;
    m_ok->setEnabled(false);
    // The worker saves and mutates this copy; m_logic itself is left as it was, and the copy
    // shares the same queue reference.
    auto copy = std::make_shared<EditMarkerLogic>(*m_logic);
    writeOnWorker(
        m_logic->queue(), this,
        [copy, name = m_name->text(), background = m_background->color(),
            letters = m_letters->color(), upper = m_upper->isChecked()](
            DbQueue &) { return copy->save(name, background, letters, upper); },
        [this](EditMarkerLogic::SaveResult result) {
            // The flag and button are reset before finishSave(), so an editor kept open after
            // Failed can press OK again.
            m_saving = false;
            m_ok->setEnabled(true);
            finishSave(result);
        });
}

void EditMarkerMVC::finishSave(EditMarkerLogic::SaveResult result)
{
    // saved() fires for every result, before the editor decides whether to close.
    Q_EMIT saved(result);
    if (result == EditMarkerLogic::SaveResult::EmptyName)
        return;
    if (result == EditMarkerLogic::SaveResult::Failed) {
        // Nothing was stored: the editor stays open with what the user typed.
        Alerts::showErrorMessage(SDLocalization::localizedStringForKey(QStringLiteral("STR_SAVE_FAILED")));
        return;
    }
    if (result == EditMarkerLogic::SaveResult::Gone)
        // Deleted meanwhile (by a sync): the change has no marker to go to.
        Alerts::showErrorMessage(EditOutcome::goneMessage());
    // Inserted, Updated, NoChange, NotAllowed, NoMarker and Gone all close the editor.
    cancel();
}

} // namespace velmora
