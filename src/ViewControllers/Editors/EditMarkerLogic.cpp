/*
 * Holds one marker while it is edited and turns the editor's fields into a stored marker. The
 * constructor either builds a blank marker or reads the stored one from the queue. form() projects
 * that marker into editor fields, storedChanged() swaps in a newer stored copy and merges it with
 * what the fields show, and save() either inserts a new marker or runs a RecordEdit that writes
 * only the fields that differ from form(). storedChanged() and save() both compare against form(),
 * so m_marker must stay the marker the fields were last filled from.
 */
#include "ViewControllers/Editors/EditMarkerLogic.h"

#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Records/RecordEdit.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Utils/ColorUtils.h"

namespace velmora {

namespace {

// Colours as the stored texts compare them: what the well's colour is written as.
bool sameMarkerColor(const QColor &a, const QColor &b)
{
    // Equal exactly when the hex texts match, so a colour counts as changed only when its stored
    // text would change.
    return ColorUtils::toHexString(a) == ColorUtils::toHexString(b);
}

} // namespace

// No uid means a new marker, and nothing is read from the queue. With a uid, m_marker stays empty
// when no stored row has it, and hasMarker() then reports false.
EditMarkerLogic::EditMarkerLogic(
    DbQueue &queue, const std::optional<QString> &markerUid, EditorServices services)
    : m_queue(queue)
    , m_isNewEntity(!markerUid.has_value())
    , m_services(std::move(services))
{
    // A new marker gets an empty name, the flag false, and the white and black hex texts for its
    // two colours.
    if (m_isNewEntity)
        m_marker.emplace(QString(), false, ColorUtils::toHexString(Qt::white),
            ColorUtils::toHexString(Qt::black));
    else
        m_marker = Marker::fetchOneWithUid(m_queue, markerUid);
}

EditMarkerLogic::Form EditMarkerLogic::form() const
{
    // With no marker, the result is an empty name, invalid colours and isUppercase false.
    if (!m_marker)
        return {};
    return { m_marker->name(), m_marker->backgroundColor(), m_marker->foregroundColor(1.0),
        m_marker->isUppercase() };
}

EditMarkerLogic::Form EditMarkerLogic::storedChanged(
    const std::optional<Marker> &stored, const Form &shown)
{
    // A new marker has no row to follow, and a deleted row (no stored) or a missing marker leaves
    // the fields exactly as shown.
    if (m_isNewEntity || !stored || !m_marker)
        return shown;
    // before holds the values the fields were filled from, so a field still equal to it is one the
    // user has not touched.
    const Form before = form();
    m_marker = *stored;
    const Form now = form();
    // Example: before name "A", stored name now "B"; if shown is "A" the result is "B", and if the
    // user typed "C" it stays "C". m_marker is replaced either way, so a later save compares
    // against the newer stored values.
    return { shown.name == before.name ? now.name : shown.name,
        sameMarkerColor(shown.background, before.background) ? now.background : shown.background,
        sameMarkerColor(shown.letters, before.letters) ? now.letters : shown.letters,
        shown.isUppercase == before.isUppercase ? now.isUppercase : shown.isUppercase };
}

EditMarkerLogic::SaveResult EditMarkerLogic::save(
    const QString &name, const QColor &background, const QColor &letters, bool isUppercase)
{
    if (!m_marker)
        return SaveResult::NoMarker;
    if (name.isEmpty())
        return SaveResult::EmptyName;
    // Checked here, not only by the disabled controls: another user's marker is never rewritten.
    if (!canEdit())
        return SaveResult::NotAllowed;
    // A new marker has no row yet, so the fields go straight onto the blank marker instead of
    // through RecordEdit.
    if (m_isNewEntity) {
        m_marker->setBackColor(ColorUtils::toHexString(background));
        m_marker->setTextColor(ColorUtils::toHexString(letters));
        m_marker->setName(name);
        m_marker->setIsUppercase(isUppercase);
        // A failed order read does not stop the insert; only a warning is logged.
        if (!m_marker->calcNextOrderInt(m_queue, false))
            VLOG_W(QStringLiteral("the new marker gets order 1: the order could not be read"));
        // A failed insert returns before the event and hooks, so no added marker is reported.
        if (!m_marker->insertToDB(m_queue))
            return SaveResult::Failed;
        if (m_services.postEvent)
            m_services.postEvent(QStringLiteral("add_color"), m_marker->name(), true);
        RecordHooks::updateAll();
        RecordHooks::startSync(false);
        return SaveResult::Inserted;
    }
    // Only what the user changed in the editor, onto the marker as stored now.
    const Form shown = form();
    const bool backgroundChanged = !sameMarkerColor(background, shown.background);
    const bool lettersChanged = !sameMarkerColor(letters, shown.letters);
    const bool nameChanged = name != shown.name;
    const bool upperChanged = isUppercase != shown.isUppercase;
    // The first lambda judges the right on the row as the transaction reads it: nullopt allows the
    // write, any text refuses it.
    const RecordEdit<Marker> edit(
        m_marker->uid(),
        [](const Marker &stored) -> std::optional<QString> {
            if (stored.creatorIsCurrentUser())
                return std::nullopt;
            return QString();
        },
        [&](Marker &stored) {
            if (backgroundChanged)
                stored.setBackColor(ColorUtils::toHexString(background));
            if (lettersChanged)
                stored.setTextColor(ColorUtils::toHexString(letters));
            if (nameChanged)
                stored.setName(name);
            if (upperChanged)
                stored.setIsUppercase(isUppercase);
        });
    const EditResult<Marker> result = edit.run(m_queue);
    // When the transaction returned a row, it replaces m_marker even on Refused or Unchanged, so a
    // later save compares against it.
    if (result.stored)
        m_marker = *result.stored;
    switch (result.kind) {
    case EditOutcome::Kind::Written:
        RecordHooks::updateAll();
        RecordHooks::startSync(false);
        return SaveResult::Updated;
    case EditOutcome::Kind::Unchanged:
        return SaveResult::NoChange;
    case EditOutcome::Kind::Refused:
        return SaveResult::NotAllowed;
    case EditOutcome::Kind::Gone:
        return SaveResult::Gone;
    case EditOutcome::Kind::Failed:
        break;
    }
    // Only Failed reaches this point, and it logs the detail that RecordEdit returned.
    VLOG_W(QStringLiteral("marker %1 not saved: %2").arg(m_marker->uid(), result.detail));
    return SaveResult::Failed;
}

} // namespace velmora
