/*
 * The button's key title is replaced once, at construction, by its localised text.
 */
#include "Controls/SDLocButton.h"

#include "Core/Localization/SDLocalization.h"

namespace velmora {

SDLocButton::SDLocButton(const QString &titleKey, QWidget *parent)
    : QPushButton(titleKey, parent)
{
    setup();
}

void SDLocButton::setup()
{
    // At this point text() still holds the key passed to QPushButton.
    setText(SDLocalization::localizedStringForKey(text()));
}

} // namespace velmora
