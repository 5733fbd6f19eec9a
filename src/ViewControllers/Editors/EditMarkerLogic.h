#pragma once

#include "Core/Records/Marker.h"
#include "ViewControllers/Editors/EditorServices.h"

#include <QColor>

#include <optional>

namespace velmora {

class DbQueue;

// The marker editor's state and rules, without widgets: name, capitals, letter and background
// colours. A new marker starts white on black letters ("#ffffff", "#000000"). A marker of another
// creator is shown read-only and OK never rewrites it.
//
// An existing marker is edited as stored when OK is pressed: the save (the shared edit,
// RecordEdit) reads it in its transaction, checks the user's right on that row and writes only
// the fields the user changed in the editor, so a sync's change to another field stays. While
// the editor is open, a stored change reaches the fields the user has not touched
// (storedChanged()). A save with nothing changed writes nothing.
class EditMarkerLogic
{
public:
    enum class SaveResult { EmptyName, NotAllowed, NoChange, Inserted, Updated, Failed, NoMarker, Gone };

    // What the editor's fields hold.
    struct Form
    {
        QString name;
        QColor background;
        QColor letters;
        bool isUppercase = false;
    };

    EditMarkerLogic(DbQueue &queue, const std::optional<QString> &markerUid,
        EditorServices services = {});

    bool hasMarker() const { return m_marker.has_value(); }
    // The marker as last read (a new marker: as it will be inserted).
    const Marker &marker() const { return *m_marker; }
    DbQueue &queue() const { return m_queue; }
    bool isNewEntity() const { return m_isNewEntity; }
    bool canEdit() const { return m_marker && m_marker->creatorIsCurrentUser(); }
    // The fields as the marker last read shows them.
    Form form() const;

    // The stored marker as a commit left it (none: deleted). Returns what the fields show now:
    // `shown` where the user changed it, the stored value elsewhere.
    Form storedChanged(const std::optional<Marker> &stored, const Form &shown);

    SaveResult save(const QString &name, const QColor &background, const QColor &letters,
        bool isUppercase);

private:
    DbQueue &m_queue;
    std::optional<Marker> m_marker;
    bool m_isNewEntity;
    EditorServices m_services;
};

} // namespace velmora
