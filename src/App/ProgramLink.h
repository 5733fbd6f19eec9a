#pragma once

#include <QString>

#include <optional>

namespace velmora {

// A link of the program's own scheme: "vl://planning?{uid}" (a task), "vl://card?{uid}" (a
// kanban card) and "vl://file?{uid}" or "vl://file?uid" (an attached file).
//
// The whole text is percent-decoded first; the key is upper-cased, so a link reaches only the
// upper-case uids this client makes. Task and card links need the opening brace. A key that is
// not shaped like a uid is refused here, before any look-up.
struct ProgramLink
{
    enum class Kind { Task, Card, File };

    Kind kind = Kind::Task;
    QString key;

    static std::optional<ProgramLink> parse(const QString &text);
};

} // namespace velmora
