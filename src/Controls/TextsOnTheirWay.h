#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace velmora {

// The texts a screen ended in the fields of its records and is writing (a title, a
// description, an amount as typed), one per field of a record: the last end. A record shown
// again, or read again, shows them over what is stored until a read has them: a text on its way
// shows until its write is answered, a stored one until a read made after its write comes. A
// read made before the write may come after it (an observation's rows wait for the screen's
// worker); it shows the field with an older change counter than the write left. A read with
// that counter or a newer one shows what is stored now, the text or a newer change (a sync's,
// also one that put back the very text the field had before), and the store wins on screen. A
// refused text goes; what the screen shows then is the kept edits' business.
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
    };

    // `text`, typed into `field` of the record `uid`, is being written, in place of an earlier
    // text of the field. Its number, for answered().
    quint64 sent(const QString &uid, const QString &field, const QString &text);
    // The write of `id` was answered: stored, with `counter` the field's change counter as the
    // write left it (the text shows until a read shows that counter or a newer one); none: not
    // stored, the text goes.
    void answered(quint64 id, std::optional<qint32> counter);
    // The record `uid` was read, `counter` giving each field's change counter as read: each
    // stored text of it read since its write goes.
    void read(const QString &uid, const std::function<qint32(const QString &field)> &counter);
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
        // Stored, with the field's counter as the write left it.
        std::optional<qint32> stored;
    };
    std::vector<Entry> m_entries;
    quint64 m_last = 0;
};

} // namespace velmora
