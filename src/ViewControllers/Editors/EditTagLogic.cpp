/*
 * Gives the tag editor its rules and its save, without widgets. The constructor either builds a
 * blank tag or reads the stored one, and form() turns that tag into the name and well colour the
 * editor shows. storedChanged() moves the kept tag to a newer stored row and keeps the fields the
 * user edited. save() inserts a new tag, or writes an existing one through RecordEdit with only
 * the changed fields. Colours are compared and stored as hex text from ColorUtils throughout.
 */
#include "ViewControllers/Editors/EditTagLogic.h"

#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Records/RecordEdit.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Utils/ColorUtils.h"

namespace velmora {

namespace {

// Colours as the stored texts compare them: what the well's colour is written as.
bool sameTagColor(const QColor &a, const QColor &b)
{
    // Comparing the hex texts makes two colours that differ only below "#rrggbb" precision count
    // as equal, so an untouched well never reads as a change.
    return ColorUtils::toHexString(a) == ColorUtils::toHexString(b);
}

} // namespace

EditTagLogic::EditTagLogic(DbQueue &queue, const std::optional<QString> &tagUid,
    const std::optional<QString> &parentUid, EditorServices services)
    : m_queue(queue)
    , m_parentUid(parentUid)
    , m_isNewEntity(!tagUid.has_value())
    , m_services(std::move(services))
{
    // A new tag starts with an empty name and no colour. An existing tag that cannot be read
    // leaves m_tag empty, and hasTag(), canEdit() and save() all check for that.
    if (m_isNewEntity)
        m_tag.emplace(QString(), std::nullopt);
    else
        m_tag = Tag::fetchOneWithUid(m_queue, tagUid);
    // The parent is set only on a new tag. An existing tag keeps the parent it was stored with.
    if (m_tag && m_parentUid && m_isNewEntity)
        m_tag->setParentUid(m_parentUid);
}

QColor EditTagLogic::wellColor() const
{
    // A stored colour that does not parse also falls through to grey. Parsing with alpha 1.0 gives
    // the well an opaque colour.
    if (m_tag && m_tag->backColor())
        if (const std::optional<QColor> c = ColorUtils::colorFromHex(*m_tag->backColor(), 1.0))
            return *c;
    // toHexString truncates 0.5 × 255 to 127: "#7f7f7f", as stored colours always were.
    return QColor::fromRgbF(0.5, 0.5, 0.5);
}

EditTagLogic::Form EditTagLogic::form() const
{
    return { m_tag ? m_tag->name() : QString(), wellColor() };
}

EditTagLogic::Form EditTagLogic::storedChanged(const std::optional<Tag> &stored, const Form &shown)
{
    // A new tag has no stored row to follow, and a deleted tag leaves the fields as the user sees
    // them.
    if (m_isNewEntity || !stored || !m_tag)
        return shown;
    // Fields equal to the old stored values count as untouched and take the new ones. For example,
    // with shown "Work", before "Work" and stored "Jobs", the result is "Jobs". If the user typed
    // "Home", the result stays "Home".
    const Form before = form();
    m_tag = *stored;
    const Form now = form();
    return { shown.name == before.name ? now.name : shown.name,
        sameTagColor(shown.color, before.color) ? now.color : shown.color };
}

EditTagLogic::SaveResult EditTagLogic::save(const QString &name, const QColor &color)
{
    if (!m_tag)
        return SaveResult::NoTag;
    if (name.isEmpty())
        return SaveResult::EmptyName;
    // Checked here, not only by the disabled controls: another user's tag is never rewritten.
    if (!canEdit())
        return SaveResult::NotAllowed;
    if (m_isNewEntity) {
        m_tag->setBackColor(ColorUtils::toHexString(color));
        m_tag->setName(name);
        // A failed order read is only logged and the insert still goes ahead.
        if (!m_tag->calcNextOrderInt(m_queue, true))
            VLOG_W(QStringLiteral("the new tag gets order 1: the order could not be read"));
        if (!m_tag->insertToDB(m_queue))
            return SaveResult::Failed;
        // postEvent is optional in EditorServices. Without it the insert is simply not reported.
        if (m_services.postEvent)
            m_services.postEvent(QStringLiteral("add_tag"), m_tag->name(), true);
        RecordHooks::updateAll();
        RecordHooks::startSync(false);
        return SaveResult::Inserted;
    }
    // Only what the user changed in the editor, onto the tag as stored now.
    const Form shown = form();
    const bool nameChanged = name != shown.name;
    const bool colorChanged = !sameTagColor(color, shown.color);
    const RecordEdit<Tag> edit(
        m_tag->uid(),
        [](const Tag &stored) -> std::optional<QString> {
            // The rights check runs on the row as read inside the edit, not on the copy loaded
            // earlier. No text means the current user created it; any text marks the row as not
            // editable.
            if (stored.creatorIsCurrentUser())
                return std::nullopt;
            return QString();
        },
        [&](Tag &stored) {
            if (colorChanged)
                stored.setBackColor(ColorUtils::toHexString(color));
            if (nameChanged)
                stored.setName(name);
        });
    const EditResult<Tag> result = edit.run(m_queue);
    // Any row that the edit read replaces the kept tag, whatever the outcome, so the next form()
    // matches the database.
    if (result.stored)
        m_tag = *result.stored;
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
        // Only Failed falls out of the switch and reaches the log line below.
        break;
    }
    VLOG_W(QStringLiteral("tag %1 not saved: %2").arg(m_tag->uid(), result.detail));
    return SaveResult::Failed;
}

} // namespace velmora
