#pragma once

#include "Core/Localization/TextKeys.h"

#include <QString>
#include <QStringList>

namespace velmora {

// The text object that interface descriptions bind their labels, buttons and menu items to by
// property name (the UI layer binds a widget's dynamic property "loc2" to one of these names).
//
// Stateless: every instance gives the same text for the same property at the same moment. Each
// property reads one fixed key through SDLocalization::localizedStringForKey on every read
// (STR_MASTERHELLO reads "STR_MasterHello", CANCEL reads "Cancel"); setting a property is accepted
// and has no effect. Any thread.
class SDLoc2
{
public:
    SDLoc2() = default;

#define VELMORA_SDLOC2_DECLARE_BOUND(name, key)                                                    \
    QString name() const;                                                                          \
    void set##name(const QString &)                                                                \
    { }
#define VELMORA_SDLOC2_DECLARE(name, key, bound)                                                   \
    VELMORA_TEXT_KEY_IF_BOUND_##bound(VELMORA_SDLOC2_DECLARE_BOUND(name, key))
    VELMORA_TEXT_KEYS(VELMORA_SDLOC2_DECLARE)
#undef VELMORA_SDLOC2_DECLARE
#undef VELMORA_SDLOC2_DECLARE_BOUND

    // By property name, as an interface description reads it: the text of the property's key,
    // or an empty text when no property has that name (keys are not names: "Cancel" is none).
    QString value(const QString &propertyName) const;
    // Accepts and drops the value; false when no property has that name.
    bool setValue(const QString &propertyName, const QString &value) const;

    // The property names in declaration order.
    static const QStringList &propertyNames();
    // The key a property reads; empty for an unknown name.
    static QString keyForProperty(const QString &propertyName);
};

} // namespace velmora
