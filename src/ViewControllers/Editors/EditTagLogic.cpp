#include "ViewControllers/Editors/EditTagLogic.h"

#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Utils/ColorUtils.h"

namespace velmora {

EditTagLogic::EditTagLogic(DbQueue &queue, const std::optional<QString> &tagUid,
    const std::optional<QString> &parentUid, EditorServices services)
    : m_queue(queue)
    , m_parentUid(parentUid)
    , m_isNewEntity(!tagUid.has_value())
    , m_services(std::move(services))
{
    if (m_isNewEntity)
        m_tag.emplace(QString(), std::nullopt);
    else
        m_tag = Tag::fetchOneWithUid(m_queue, tagUid);
    if (m_tag && m_parentUid)
        m_tag->setParentUid(m_parentUid);
}

QColor EditTagLogic::wellColor() const
{
    if (m_tag && m_tag->backColor())
        if (const std::optional<QColor> c = ColorUtils::colorFromHex(*m_tag->backColor(), 1.0))
            return *c;
    // toHexString truncates 0.5 × 255 to 127: "#7f7f7f", as stored colours always were.
    return QColor::fromRgbF(0.5, 0.5, 0.5);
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
    m_tag->setBackColor(ColorUtils::toHexString(color));
    m_tag->setName(name);
    if (m_tag->usn() != 0)
        return SaveResult::NoChange;
    bool written = false;
    if (m_isNewEntity) {
        if (!m_tag->calcNextOrderInt(m_queue, true))
            VLOG_W(QStringLiteral("the new tag gets order 1: the order could not be read"));
        written = m_tag->insertToDB(m_queue);
        if (written && m_services.postEvent)
            m_services.postEvent(QStringLiteral("add_tag"), m_tag->name(), true);
    } else {
        written = m_tag->updateInDB(m_queue);
    }
    if (!written)
        return SaveResult::Failed;
    RecordHooks::updateAll();
    RecordHooks::startSync(false);
    return m_isNewEntity ? SaveResult::Inserted : SaveResult::Updated;
}

} // namespace velmora
