#pragma once

#include "Core/Records/Marker.h"
#include "ViewControllers/Editors/EditorServices.h"

#include <QColor>

#include <optional>

namespace velmora {

class DbQueue;

// The marker editor's state and rules, without widgets: name, capitals, letter and background
// colours. A new marker starts white on black letters ("#ffffff", "#000000"). A marker of another
// creator is shown read-only and OK never rewrites it. A save with nothing changed writes
// nothing.
class EditMarkerLogic
{
public:
    enum class SaveResult { EmptyName, NotAllowed, NoChange, Inserted, Updated, Failed, NoMarker };

    EditMarkerLogic(DbQueue &queue, const std::optional<QString> &markerUid,
        EditorServices services = {});

    bool hasMarker() const { return m_marker.has_value(); }
    const Marker &marker() const { return *m_marker; }
    DbQueue &queue() const { return m_queue; }
    bool isNewEntity() const { return m_isNewEntity; }
    bool canEdit() const { return m_marker && m_marker->creatorIsCurrentUser(); }

    SaveResult save(const QString &name, const QColor &background, const QColor &letters,
        bool isUppercase);

private:
    DbQueue &m_queue;
    std::optional<Marker> m_marker;
    bool m_isNewEntity;
    EditorServices m_services;
};

} // namespace velmora
