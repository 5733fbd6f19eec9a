#include "ViewControllers/Editors/EditMarkerLogic.h"

#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Utils/ColorUtils.h"

namespace velmora {

EditMarkerLogic::EditMarkerLogic(
    DbQueue &queue, const std::optional<QString> &markerUid, EditorServices services)
    : m_queue(queue)
    , m_isNewEntity(!markerUid.has_value())
    , m_services(std::move(services))
{
    if (m_isNewEntity)
        m_marker.emplace(QString(), false, ColorUtils::toHexString(Qt::white),
            ColorUtils::toHexString(Qt::black));
    else
        m_marker = Marker::fetchOneWithUid(m_queue, markerUid);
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
    m_marker->setBackColor(ColorUtils::toHexString(background));
    m_marker->setTextColor(ColorUtils::toHexString(letters));
    m_marker->setName(name);
    m_marker->setIsUppercase(isUppercase);
    if (m_marker->usn() != 0)
        return SaveResult::NoChange;
    bool written = false;
    if (m_isNewEntity) {
        if (!m_marker->calcNextOrderInt(m_queue, false))
            VLOG_W(QStringLiteral("the new marker gets order 1: the order could not be read"));
        written = m_marker->insertToDB(m_queue);
        if (written && m_services.postEvent)
            m_services.postEvent(QStringLiteral("add_color"), m_marker->name(), true);
    } else {
        written = m_marker->updateInDB(m_queue);
    }
    if (!written)
        return SaveResult::Failed;
    RecordHooks::updateAll();
    RecordHooks::startSync(false);
    return m_isNewEntity ? SaveResult::Inserted : SaveResult::Updated;
}

} // namespace velmora
