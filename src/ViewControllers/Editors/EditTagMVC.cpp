/*
 * Puts the tag editor's widgets together and runs its reads and writes off the GUI thread. The
 * constructor lays out the popover with its fields turned off, then builds EditTagLogic: right
 * away for a new tag, or on a worker for an existing one. showLoaded() fills and enables the
 * fields and starts an EditorRecordWatch whose rows go to follow(). ok() saves a copy of the logic
 * on a worker, and finishSave() decides whether the editor closes.
 */
#include "ViewControllers/Editors/EditTagMVC.h"

#include "Controls/Alerts.h"
#include "Controls/MSDCustomButton.h"
#include "Core/Database/WorkerRead.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/RecordEdit.h"
#include "ViewControllers/Editors/EditorColorWell.h"
#include "ViewControllers/Editors/EditorForm.h"
#include "ViewControllers/Editors/EditorRecordWatch.h"
#include "ViewControllers/Editors/NavigatorAccess.h"

#include <QLabel>
#include <QLineEdit>

namespace velmora {

EditTagMVC::EditTagMVC(DbQueue &queue, const std::optional<QString> &tagUid,
    const std::optional<QString> &parentUid, NavigatorAccess *navigator, EditorServices services,
    QWidget *parent)
    : SDViewControllerWithPopover(parent)
    , m_navigator(navigator)
    , m_parentUid(parentUid)
{
    const int m = EditorForm::margin;
    const int w = EditorForm::popoverWidth;
    resize(w, EditorForm::popoverHeight);
    EditorForm::whiteBackground(this);
    // With margin 12 and width 250, every full-width row is 226 wide. The caption sits at y 12,
    // the field at y 30 with height 26, and the colour row at y 68.
    EditorForm::caption(QStringLiteral("STR_NAME"), this)->setGeometry(m, m, w - 2 * m, 16);
    m_name = EditorForm::field(QStringLiteral("STR_NAME"), this);
    m_name->setGeometry(m, m + 18, w - 2 * m, 26);
    EditorForm::typeThrough(m_name, m_nameTyping);
    EditorForm::caption(QStringLiteral("STR_BACKGROUND_COLOR"), this)->setGeometry(m, m + 56, 150, 24);
    m_color = new EditorColorWell(this);
    m_color->setGeometry(w - m - 44, m + 56, 44, 24);
    auto *cancel = EditorForm::button(QStringLiteral("STR_CANCEL"), false, this);
    m_ok = EditorForm::button(QStringLiteral("STR_OK"), true, this);
    // This gives two buttons 107 wide, Cancel at x 12 and OK at x 131, both at y 300 − 12 − 26 =
    // 262.
    const int bw = (w - 3 * m) / 2;
    cancel->setGeometry(m, EditorForm::popoverHeight - m - EditorForm::buttonHeight, bw, EditorForm::buttonHeight);
    m_ok->setGeometry(2 * m + bw, EditorForm::popoverHeight - m - EditorForm::buttonHeight, bw,
        EditorForm::buttonHeight);
    connect(cancel, &QAbstractButton::clicked, this, [this] { this->cancel(); });
    connect(m_ok, &QAbstractButton::clicked, this, [this] { ok(); });
    // Return in the name field saves, just as OK does.
    connect(m_name, &QLineEdit::returnPressed, this, [this] { ok(); });

    // Nothing to type into or press until the tag is read; Cancel works at once. A new tag's
    // name takes the keyboard when the editor appears.
    m_name->setEnabled(false);
    m_color->setEnabled(false);
    m_ok->setEnabled(false);
    // A new tag's logic is built here on the GUI thread with the caller's queue, so the editor is
    // loaded before it is shown.
    if (!tagUid) {
        // A new tag reads nothing.
        m_logic = std::make_shared<EditTagLogic>(queue, tagUid, parentUid, std::move(services));
        showLoaded();
        setFirstResponderOnAppear(m_name);
        return;
    }
    readOnWorker(
        queue, this,
        [tagUid, parentUid, services = std::move(services)](DbQueue &open) {
            return std::make_shared<EditTagLogic>(open, tagUid, parentUid, services);
        },
        [this](std::shared_ptr<EditTagLogic> logic) {
            m_logic = std::move(logic);
            showLoaded();
        });
}

EditTagMVC::~EditTagMVC() = default;

void EditTagMVC::showLoaded()
{
    if (m_logic->hasTag()) {
        m_nameTyping.show(EditorForm::editedRecord(), m_logic->tag().name());
        m_color->setColor(m_logic->wellColor());
    }
    m_name->setEnabled(true);
    // Another creator's tag keeps its field enabled but read-only, so the name stays readable
    // while only the colour well is turned off.
    m_name->setReadOnly(!m_logic->canEdit());
    m_color->setEnabled(m_logic->canEdit());
    m_ok->setEnabled(true);
    // Before the editor is visible, the focus is left to setFirstResponderOnAppear, which the
    // constructor sets for a new tag.
    if (m_logic->isNewEntity() && isVisible())
        m_name->setFocus(Qt::OtherFocusReason);
    // Only an existing, found tag is watched, because a new tag has no row yet.
    if (m_logic->hasTag() && !m_logic->isNewEntity())
        m_watch = std::make_unique<EditorRecordWatch>(m_logic->queue(),
            Tag::meta().databaseTableName(), m_logic->tag().uid(), this,
            [this](const Rows &rows) { follow(rows); });
    Q_EMIT loaded();
}

void EditTagMVC::follow(const Rows &rows)
{
    std::optional<Tag> stored;
    // A row that is missing or does not parse counts as deleted, and storedChanged() then leaves
    // the fields as they are.
    if (!rows.empty())
        if (Result<Tag> tag = Tag::fromRow(rows.front()); tag.ok())
            stored = std::move(tag.value());
    const EditTagLogic::Form form
        = m_logic->storedChanged(stored, { m_name->text(), m_color->color() });
    // Shown unless the user types in the field.
    m_nameTyping.show(EditorForm::editedRecord(), form.name);
    if (form.color != m_color->color())
        m_color->setColor(form.color);
    Q_EMIT followed();
}

void EditTagMVC::ok()
{
    if (!m_logic || m_saving)
        return;
    // An empty name does nothing here, without a message, and the editor stays open.
    if (m_name->text().isEmpty())
        return;
    // What was typed is the name saved; the field follows the stored name again.
    m_nameTyping.end(TypingSession::Cause::Return);
    // The save works on a copy on the worker: the form keeps its rules if it fails.
    m_saving = true;
    m_ok->setEnabled(false);
    // The save changes the copy's tag, not m_logic's. A failed save therefore leaves the form's
    // rules as they were.
    auto copy = std::make_shared<EditTagLogic>(*m_logic);
    writeOnWorker(
        m_logic->queue(), this,
        [copy, name = m_name->text(), color = m_color->color()](
            DbQueue &) { return copy->save(name, color); },
        [this](EditTagLogic::SaveResult result) {
            // OK is turned back on before finishSave() runs, so an editor that stays open can save
            // again.
            m_saving = false;
            m_ok->setEnabled(true);
            finishSave(result);
        });
}

void EditTagMVC::finishSave(EditTagLogic::SaveResult result)
{
    Q_EMIT saved(result);
    // EmptyName and Failed keep the editor open. Every other result, NoTag and NotAllowed
    // included, closes it through cancel().
    if (result == EditTagLogic::SaveResult::EmptyName)
        return;
    if (result == EditTagLogic::SaveResult::Failed) {
        // Nothing was stored: the editor stays open with what the user typed.
        Alerts::showErrorMessage(SDLocalization::localizedStringForKey(QStringLiteral("STR_SAVE_FAILED")));
        return;
    }
    // Gone does not return: the alert is shown and the editor still closes below.
    if (result == EditTagLogic::SaveResult::Gone)
        // Deleted meanwhile (by a sync): the change has no tag to go to.
        Alerts::showErrorMessage(EditOutcome::goneMessage());
    // Only a new tag made under a parent expands the navigator's selected menu row, and only if a
    // row is selected.
    if (result == EditTagLogic::SaveResult::Inserted && m_parentUid && m_navigator)
        if (const std::optional<int> row = m_navigator->selectedRowMenu())
            m_navigator->expandRow(*row);
    // This is the same path as the Cancel button.
    cancel();
}

} // namespace velmora
