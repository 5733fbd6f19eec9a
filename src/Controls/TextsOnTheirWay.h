#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace velmora {

// The texts a screen ended in the fields of its records and is writing (a title, a
// description, an amount as typed), one per field of a record: the last end. A record shown
// again, or read again, shows them over what is stored until the database has them: a text on
// its way shows until its write is answered, a stored one until a read shows its field changed
// (a read made before the write may come after it). A refused text goes; what the screen shows
// then is the kept edits' business.
//
// A plain value owned by its screen. GUI thread only.
class TextsOnTheirWay
{
public:
    struct Text
    {
        QString uid;
        QString field;
        QString text;
        // What the field showed when the typing began: a read showing anything else shows the
        // text stored, or a newer change.
        QString loaded;
    };

    // `text`, typed into `field` of the record `uid` from `loaded`, is being written, in place of
    // an earlier text of the field. Its number, for answered().
    quint64 sent(
        const QString &uid, const QString &field, const QString &text, const QString &loaded);
    // The write of `id` was answered: stored, the text shows until a read shows its field
    // changed; not stored, it goes.
    void answered(quint64 id, bool stored);
    // The record `uid` was read: each stored text of it whose field (`value`) holds no longer
    // what the text replaced goes, as the read shows the write or a newer change.
    void read(const QString &uid, const std::function<QString(const QString &field)> &value);
    // The stored texts go (the screen turned to another record).
    void forgetStored();

    // The text to show in the field, when one is on its way.
    std::optional<QString> text(const QString &uid, const QString &field) const;
    // The texts of `uid` to show, one per field.
    std::vector<Text> of(const QString &uid) const;

private:
    struct Entry
    {
        quint64 id = 0;
        Text text;
        bool stored = false;
    };
    std::vector<Entry> m_entries;
    quint64 m_last = 0;
};

} // namespace velmora
