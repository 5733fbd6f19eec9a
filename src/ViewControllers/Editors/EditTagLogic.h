#pragma once

#include "Core/Records/Tag.h"
#include "ViewControllers/Editors/EditorServices.h"

#include <QColor>

#include <optional>

namespace velmora {

class DbQueue;

// The tag editor's state and rules, without widgets: name and colour (stored as "#rrggbb"). A
// tag of another creator is shown read-only and OK never rewrites it.
//
// An existing tag is edited as stored when OK is pressed: the save (the shared edit, RecordEdit)
// reads the tag in its transaction, checks the user's right on that row, and writes only the
// fields the user changed in the editor, so a sync's change to another field (a colour set on
// another computer) stays. While the editor is open, a stored change reaches the fields the
// user has not touched (storedChanged()). A save with nothing changed writes nothing.
class EditTagLogic
{
public:
    enum class SaveResult { EmptyName, NotAllowed, NoChange, Inserted, Updated, Failed, NoTag, Gone };

    // What the editor's fields hold.
    struct Form
    {
        QString name;
        QColor color;
    };

    EditTagLogic(DbQueue &queue, const std::optional<QString> &tagUid,
        const std::optional<QString> &parentUid, EditorServices services = {});

    bool hasTag() const { return m_tag.has_value(); }
    // The tag as last read (a new tag: as it will be inserted).
    const Tag &tag() const { return *m_tag; }
    DbQueue &queue() const { return m_queue; }
    bool isNewEntity() const { return m_isNewEntity; }
    bool canEdit() const { return m_tag && m_tag->creatorIsCurrentUser(); }
    // What the colour well starts with: the tag's colour, or grey (#7f7f7f) without one.
    QColor wellColor() const;
    // The fields as the tag last read shows them.
    Form form() const;

    // The stored tag as a commit left it (none: deleted). Returns what the fields show now:
    // `shown` where the user changed it, the stored value elsewhere.
    Form storedChanged(const std::optional<Tag> &stored, const Form &shown);

    SaveResult save(const QString &name, const QColor &color);

private:
    DbQueue &m_queue;
    std::optional<Tag> m_tag;
    std::optional<QString> m_parentUid;
    bool m_isNewEntity;
    EditorServices m_services;
};

} // namespace velmora
