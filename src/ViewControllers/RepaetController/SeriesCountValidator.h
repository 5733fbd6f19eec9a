#pragma once

#include "Controls/TypingSession.h"

#include <QPointer>
#include <QValidator>

#include <optional>

class QComboBox;

namespace velmora {

// The typing rule of the recurrence editor's editable count boxes, whose entries read
// "[prefix] n [suffix]" for n = 1 to 365. The user may type the number alone or an entry's
// text; a count out of range or stray text is refused as it is typed. Typing never adds an
// entry: a finished count (Return, leaving the box, or OK) chooses the entry of that count,
// and an unfinished text goes back to the chosen entry, so what the box shows is always what
// the rule will get. The box types through a typing session: it shows the chosen entry until
// the user types, and only a count the user typed changes the choice. An entry chosen after
// typing (the wheel, the arrow keys, the list) ends the typing unwritten: the entry shown is
// the one the rule gets.
//
// GUI thread only.
class SeriesCountValidator : public QValidator
{
    Q_OBJECT

public:
    static constexpr int maxCount = 365;

    // Makes `combo` (editable, entries as above) follow the rule; the validator is its child.
    static SeriesCountValidator *attach(QComboBox *combo, QString prefix, QString suffix);
    // Takes the box's typed text as its choice now (OK calls it before reading the entry).
    // Nothing for a box without the rule.
    static void commit(QComboBox *combo);

    State validate(QString &input, int &pos) const override;
    // An unfinished text goes back to the chosen entry's text.
    void fixup(QString &input) const override;
    // The count a text stands for, when it is a finished one.
    std::optional<int> count(const QString &text) const;

private:
    SeriesCountValidator(QComboBox *combo, QString prefix, QString suffix);
    State check(const QString &input, int *count) const;

    QPointer<QComboBox> m_combo;
    QString m_prefix;
    QString m_suffix;
    TypingSession m_typing { QStringLiteral("series"), QStringLiteral("count") };
};

} // namespace velmora
