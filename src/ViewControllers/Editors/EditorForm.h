#pragma once

#include "Core/Records/SDUserSelectCellData.h"

#include <QColor>
#include <QString>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace velmora {

class MSDCustomButton;
class SelectViewMVC;
class TypingSession;

// The pieces every editor popover is built from, so they all look alike: a caption, a text
// field, the grey and the blue button, and the popover's size.
class EditorForm
{
public:
    EditorForm() = delete;

    static constexpr int popoverWidth = 250;
    static constexpr int popoverHeight = 300;
    static constexpr int margin = 12;
    static constexpr int buttonHeight = 26;

    static QColor accentColor() { return QColor(0x22, 0x6f, 0x94); }
    static QColor invalidBorderColor() { return QColor(0xe5, 0x39, 0x35); }

    static QLabel *caption(const QString &key, QWidget *parent);
    static QLineEdit *field(const QString &placeholderKey, QWidget *parent);
    // The field edits its record through `typing` (which outlives it or is ended first): the
    // session puts the record's text in until the user types, and takes the user's edits (never
    // text set in code).
    static void typeThrough(QLineEdit *field, TypingSession &typing);
    // What an editor's typing sessions call the record it edits (one for the editor's life).
    static QString editedRecord() { return QStringLiteral("edited"); }
    static MSDCustomButton *button(const QString &titleKey, bool primary, QWidget *parent);
    // A check box whose title fits `width`: a long translation ("Не уведомлять об изменениях")
    // steps its font down, to 10 px at least, instead of being cut at the popover's edge; what
    // still does not fit is elided, with the whole title as its tip.
    static QCheckBox *checkBox(const QString &titleKey, int width, QWidget *parent);
    // Editors sit on white, like the pick lists.
    static void whiteBackground(QWidget *editor);
    // Paints a field's border red (the address was refused) or back to normal.
    static void markInvalid(QLineEdit *field, bool invalid);
    // The people chosen in an employee pick list, as its rows show them.
    static std::vector<SDUserSelectCellData> pickedPeople(const SelectViewMVC &list);
};

} // namespace velmora
