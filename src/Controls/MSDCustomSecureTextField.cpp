/*
 * Sets up the masked password field with its localised placeholder and calls the owner back when
 * focus enters.
 */
#include "Controls/MSDCustomSecureTextField.h"

#include "Core/Localization/SDLocalization.h"

#include <QFocusEvent>

namespace velmora {

MSDCustomSecureTextField::MSDCustomSecureTextField(const QString &placeholderKey, QWidget *parent)
    : QLineEdit(parent)
{
    setEchoMode(QLineEdit::Password);
    if (!placeholderKey.isEmpty())
        setPlaceholderText(SDLocalization::localizedStringForKey(placeholderKey));
}

void MSDCustomSecureTextField::focusInEvent(QFocusEvent *event)
{
    // The base handler runs first, so the field already holds focus when the callback runs.
    QLineEdit::focusInEvent(event);
    // Focus changes caused by a popup opening or closing do not count as entering.
    if (acceptResponder && event->reason() != Qt::PopupFocusReason)
        acceptResponder();
}

} // namespace velmora
