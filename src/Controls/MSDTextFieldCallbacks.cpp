#include "Controls/MSDTextFieldCallbacks.h"

#include <QFocusEvent>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <iterator>

namespace velmora {

namespace {

constexpr QPalette::ColorGroup kTextGroups[] = {QPalette::Active, QPalette::Inactive};

} // namespace

void MSDTextFieldCallbacks::setTextColorForTaskListCell(const std::optional<QColor> &color)
{
    // Applied here, once per change, never while painting: a palette change repaints.
    if (color == m_textColorForTaskListCell)
        return;
    QWidget *field = fieldWidget();
    const QPalette current = field->palette();
    if (!m_textColorForTaskListCell) {
        for (std::size_t i = 0; i < std::size(kTextGroups); ++i) {
            m_ownerText[i] = current.isBrushSet(kTextGroups[i], QPalette::Text)
                ? std::optional<QColor>(current.color(kTextGroups[i], QPalette::Text))
                : std::nullopt;
        }
    }
    m_textColorForTaskListCell = color;
    if (color) {
        QPalette changed = current;
        for (const QPalette::ColorGroup group : kTextGroups)
            changed.setColor(group, QPalette::Text, *color); // the caret follows the text colour
        field->setPalette(changed);
        return;
    }
    // Back to what the field had: a palette holding every role the owner set, except the text
    // colours this override replaced, which become the owner's again or inherited again.
    QPalette restored;
    for (const QPalette::ColorGroup group :
        {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto colorRole = QPalette::ColorRole(role);
            const bool replaced = colorRole == QPalette::Text && group != QPalette::Disabled;
            if (!replaced && current.isBrushSet(group, colorRole))
                restored.setBrush(group, colorRole, current.brush(group, colorRole));
        }
    }
    for (std::size_t i = 0; i < std::size(kTextGroups); ++i) {
        if (m_ownerText[i])
            restored.setColor(kTextGroups[i], QPalette::Text, *m_ownerText[i]);
    }
    field->setPalette(restored);
}

bool MSDTextFieldCallbacks::reportFocusIn(const QFocusEvent &event)
{
    // Coming back from our own context menu continues the same editing session.
    if (event.reason() == Qt::PopupFocusReason)
        return true;
    keyReturnWasDown = true;
    const QPointer<QWidget> alive(fieldWidget());
    if (acceptResponder)
        acceptResponder();
    return !alive.isNull();
}

bool MSDTextFieldCallbacks::reportFocusOut(const QFocusEvent &event, qreal height)
{
    if (event.reason() == Qt::PopupFocusReason)
        return true;
    if (!keyReturnWasDown) {
        keyReturnWasDown = true;
        return true;
    }
    keyReturnWasDown = false;
    const QPointer<QWidget> alive(fieldWidget());
    if (resign_handler)
        resign_handler(height, fieldText());
    return !alive.isNull();
}

void MSDTextFieldCallbacks::reportReturn(qreal height)
{
    keyReturnWasDown = false;
    if (endEditing_handler)
        endEditing_handler(height, fieldText());
}

bool MSDTextFieldCallbacks::reportEscape()
{
    const QPointer<QWidget> alive(fieldWidget());
    if (cancelEditing_handler)
        cancelEditing_handler();
    return !alive.isNull();
}

} // namespace velmora
