#pragma once

class QObject;
class QWidget;

namespace velmora {

// Gives a screen's widgets their interface texts from SDLoc2: a widget or action whose dynamic
// property "loc2" names an SDLoc2 property gets that property's text once, when its screen is
// built (a later language change is applied by relaunching).
//
// Labels and buttons get it as their text, line edits as their placeholder, group boxes as
// their title, actions (menu items) as their text, and any other window as its title. A name
// SDLoc2 does not know leaves the text as it is and is logged. GUI thread only.
class Loc2Binder
{
public:
    Loc2Binder() = delete;

    // Binds `root` and everything beneath it (widgets and their actions). Returns how many
    // texts were set.
    static int bind(QWidget *root);
    // One widget or action; false when it names no known property or has no text to set.
    static bool bindOne(QObject *object);

    static constexpr const char *propertyName = "loc2";
};

} // namespace velmora
