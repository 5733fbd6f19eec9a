/*
 * Builds the shared pieces of the editor popovers: captions, text fields, check boxes and buttons,
 * all styled the same way, plus the hookup between a field and a TypingSession. typeThrough()
 * routes text both ways: the session shows record text through display, and only the user's edits
 * go back to typed(). pickedPeople() reads an employee pick list back as person records.
 */
#include "ViewControllers/Editors/EditorForm.h"

#include "Controls/MSDCustomButton.h"
#include "Controls/TypingSession.h"
#include "Core/Localization/SDLocalization.h"
#include "ViewControllers/SelectViewMVC/SelectViewMVC.h"
#include "ViewControllers/SelectViewMVC/UserSelectCellItem.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace velmora {

void EditorForm::whiteBackground(QWidget *editor)
{
    // Without auto-fill, the palette's Window colour would not be painted behind the editor.
    editor->setAutoFillBackground(true);
    QPalette pal = editor->palette();
    pal.setColor(QPalette::Window, Qt::white);
    editor->setPalette(pal);
}

QLabel *EditorForm::caption(const QString &key, QWidget *parent)
{
    auto *label = new QLabel(SDLocalization::localizedStringForKey(key), parent);
    // Plain text keeps a translation that contains markup characters from being rendered as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(11);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(0x66, 0x66, 0x66));
    label->setPalette(pal);
    return label;
}

QLineEdit *EditorForm::field(const QString &placeholderKey, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setPlaceholderText(SDLocalization::localizedStringForKey(placeholderKey));
    markInvalid(edit, false);
    return edit;
}

void EditorForm::typeThrough(QLineEdit *field, TypingSession &typing)
{
    // The QPointer turns a display call that arrives after the field is gone into a no-op.
    QPointer<QLineEdit> shown(field);
    typing.display = [shown](const QString &text) {
        if (shown)
            shown->setText(text);
    };
    // textEdited fires only for user edits, never for setText, so the session's own display does
    // not look like typing. The field is the context object, which ends the connection when the
    // field is destroyed.
    QObject::connect(field, &QLineEdit::textEdited, field,
        [&typing](const QString &text) { typing.typed(text); });
}

void EditorForm::markInvalid(QLineEdit *field, bool invalid)
{
    field->setStyleSheet(invalid
            ? QStringLiteral("QLineEdit { border: 1px solid #e53935; border-radius: 4px; padding: 3px; }")
            : QStringLiteral("QLineEdit { border: 1px solid #d9d9d9; border-radius: 4px; padding: 3px; "
                             "background: white; } QLineEdit:read-only { background: #f4f4f4; }"));
}

QCheckBox *EditorForm::checkBox(const QString &titleKey, int width, QWidget *parent)
{
    constexpr int kSmallestPixels = 10;
    const QString title = SDLocalization::localizedStringForKey(titleKey);
    auto *box = new QCheckBox(title, parent);
    QFont font = box->font();
    int pixels = QFontInfo(font).pixelSize();
    // The font shrinks one pixel at a time from its starting size and stops once the box fits or
    // the size reaches 10 px.
    while (box->sizeHint().width() > width && pixels > kSmallestPixels) {
        font.setPixelSize(--pixels);
        box->setFont(font);
    }
    if (box->sizeHint().width() > width) {
        // The indicator is the width the box needs beyond its text. For example, a width of 226
        // with a hint of 260 and text of 230 gives an indicator of 30, and the title is elided to
        // 196.
        const int indicator = box->sizeHint().width() - box->fontMetrics().horizontalAdvance(title);
        box->setText(box->fontMetrics().elidedText(title, Qt::ElideRight, width - indicator));
        box->setToolTip(title);
    }
    return box;
}

MSDCustomButton *EditorForm::button(const QString &titleKey, bool primary, QWidget *parent)
{
    auto *b = new MSDCustomButton(titleKey, parent);
    b->setMomentary(true);
    b->setCornerRadius(4);
    b->setButtonColor(primary ? accentColor() : QColor(0xee, 0xee, 0xee));
    b->setTextColor(primary ? QColor(Qt::white) : QColor(0x22, 0x22, 0x22));
    return b;
}

std::vector<SDUserSelectCellData> EditorForm::pickedPeople(const SelectViewMVC &list)
{
    std::vector<SDUserSelectCellData> people;
    // Items that are not user rows are skipped, and the order follows selectedItems().
    for (const SDSelectViewItemPtr &item : list.selectedItems())
        if (const auto *row = dynamic_cast<const UserSelectCellItem *>(item.get()))
            people.push_back(row->record);
    return people;
}

} // namespace velmora
