#include "ViewControllers/RepaetController/SeriesCountValidator.h"

#include <QComboBox>
#include <QLineEdit>

namespace velmora {

namespace {

// The box edits one rule, the one the editor shows.
const QString kShownRule = QStringLiteral("rule");

} // namespace

SeriesCountValidator::SeriesCountValidator(QComboBox *combo, QString prefix, QString suffix)
    : QValidator(combo)
    , m_combo(combo)
    , m_prefix(std::move(prefix).trimmed())
    , m_suffix(std::move(suffix).trimmed())
{
}

SeriesCountValidator *SeriesCountValidator::attach(QComboBox *combo, QString prefix, QString suffix)
{
    auto *validator = new SeriesCountValidator(combo, std::move(prefix), std::move(suffix));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setValidator(validator);
    QPointer<QComboBox> box(combo);
    validator->m_typing.display = [box](const QString &text) {
        if (box)
            box->setEditText(text);
    };
    validator->m_typing.show(kShownRule, combo->currentText());
    // The chosen entry shows until the user types; what the user types is the box's own until
    // an entry is chosen (the wheel, the arrow keys, the list, or the program): the box then
    // shows that entry, and the typing is over unwritten, so OK takes what the box shows. The
    // list's entry that was chosen already changes no index: it is an activation only.
    const auto chosen = [validator, box](int index) {
        if (!box)
            return;
        validator->m_typing.show(kShownRule, index >= 0 ? box->itemText(index) : QString());
        if (validator->m_typing.isTyping())
            validator->m_typing.cancel();
    };
    QObject::connect(combo, &QComboBox::currentIndexChanged, validator, chosen);
    QObject::connect(combo, &QComboBox::activated, validator, chosen);
    QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, validator,
        [validator](const QString &text) { validator->m_typing.typed(text); });
    QObject::connect(combo->lineEdit(), &QLineEdit::editingFinished, validator,
        [combo] { commit(combo); });
    return validator;
}

void SeriesCountValidator::commit(QComboBox *combo)
{
    if (!combo || !combo->lineEdit())
        return;
    auto *validator = qobject_cast<SeriesCountValidator *>(
        const_cast<QValidator *>(combo->validator()));
    if (!validator)
        return;
    // Only what the user typed chooses another entry; the box then shows the entry's own text.
    const std::optional<TypingSession::End> typed
        = validator->m_typing.end(TypingSession::Cause::Return);
    const std::optional<int> n = typed ? validator->count(typed->text) : std::nullopt;
    if (n && *n <= combo->count())
        combo->setCurrentIndex(*n - 1);
    // Choosing the entry already chosen leaves the typed text: show the entry's own.
    const int index = combo->currentIndex();
    validator->m_typing.show(kShownRule, index >= 0 ? combo->itemText(index) : QString());
    combo->setEditText(index >= 0 ? combo->itemText(index) : QString());
}

QValidator::State SeriesCountValidator::check(const QString &input, int *count) const
{
    QString text = input.trimmed();
    if (text.isEmpty())
        return Intermediate;
    if (!m_prefix.isEmpty()) {
        if (text.startsWith(m_prefix, Qt::CaseInsensitive))
            text = text.mid(m_prefix.size()).trimmed();
        else if (m_prefix.startsWith(text, Qt::CaseInsensitive))
            return Intermediate; // the prefix being typed
    }
    qsizetype digits = 0;
    while (digits < text.size() && text.at(digits) >= u'0' && text.at(digits) <= u'9')
        ++digits;
    const QString rest = text.mid(digits).trimmed();
    if (!rest.isEmpty() && !m_suffix.startsWith(rest, Qt::CaseInsensitive))
        return Invalid;
    if (digits == 0)
        return Intermediate;
    if (digits > 3)
        return Invalid;
    const int n = text.left(digits).toInt();
    if (n < 1 || n > maxCount)
        return Invalid;
    if (!rest.isEmpty() && rest.compare(m_suffix, Qt::CaseInsensitive) != 0)
        return Intermediate;
    if (count)
        *count = n;
    return Acceptable;
}

QValidator::State SeriesCountValidator::validate(QString &input, int &) const
{
    return check(input, nullptr);
}

void SeriesCountValidator::fixup(QString &input) const
{
    if (!m_combo)
        return;
    const int index = m_combo->currentIndex();
    input = index >= 0 ? m_combo->itemText(index) : QString();
}

std::optional<int> SeriesCountValidator::count(const QString &text) const
{
    int n = 0;
    if (check(text, &n) != Acceptable)
        return std::nullopt;
    return n;
}

} // namespace velmora
