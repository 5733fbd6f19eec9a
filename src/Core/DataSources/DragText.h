#pragma once

#include <QStringList>

namespace velmora {

// The text that a drag of tasks or cards carries ("text/plain"): their uids, one per line. The
// task list, the board and the navigator write it; the navigator, the month calendar and the
// day planner read it through uids(), so a row dragged anywhere reads the same.
//
// uids() only splits: it checks nothing against the database. Every reader still resolves each
// uid to a known record before a query or a write.
class DragText
{
public:
    // The uids in `text`, in order: lines trimmed, empty lines (a trailing line feed, a Windows
    // line end) dropped, a uid given twice kept once.
    static QStringList uids(const QString &text);

    // The drag text for `uids`.
    static QString fromUids(const QStringList &uids);
};

} // namespace velmora
