/*
 * Constructs the label with plain-text format and gives it the localised string of its key, an
 * empty key included.
 */
#include "Controls/MSDCustomLabel.h"

#include "Core/Localization/SDLocalization.h"

namespace velmora {

MSDCustomLabel::MSDCustomLabel(const QString &textKey, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(SDLocalization::localizedStringForKey(textKey));
}

} // namespace velmora
