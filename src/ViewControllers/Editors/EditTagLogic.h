#pragma once

#include "Core/Records/Tag.h"
#include "ViewControllers/Editors/EditorServices.h"

#include <QColor>

#include <optional>

namespace velmora {

class DbQueue;

// The tag editor's state and rules, without widgets: name and colour (stored as "#rrggbb"). A
// tag of another creator is shown read-only and OK never rewrites it. A save with nothing
// changed writes nothing.
class EditTagLogic
{
public:
    enum class SaveResult { EmptyName, NotAllowed, NoChange, Inserted, Updated, Failed, NoTag };

    EditTagLogic(DbQueue &queue, const std::optional<QString> &tagUid,
        const std::optional<QString> &parentUid, EditorServices services = {});

    bool hasTag() const { return m_tag.has_value(); }
    const Tag &tag() const { return *m_tag; }
    DbQueue &queue() const { return m_queue; }
    bool isNewEntity() const { return m_isNewEntity; }
    bool canEdit() const { return m_tag && m_tag->creatorIsCurrentUser(); }
    // What the colour well starts with: the tag's colour, or grey (#7f7f7f) without one.
    QColor wellColor() const;

    SaveResult save(const QString &name, const QColor &color);

private:
    DbQueue &m_queue;
    std::optional<Tag> m_tag;
    std::optional<QString> m_parentUid;
    bool m_isNewEntity;
    EditorServices m_services;
};

} // namespace velmora
