/*
 * Expands the VELMORA_TEXT_KEYS list twice: once into one static accessor per row that looks up
 * its key through SDLocalization on every call, and once into a constexpr array of name, key and
 * bound flag that entries() and entryCount() return.
 */
#include "Core/Localization/SDLoc.h"

#include "Core/Localization/SDLocalization.h"

namespace velmora {

#define VELMORA_SDLOC_DEFINE(name, key, bound)                                                     \
    QString SDLoc::name()                                                                          \
    {                                                                                              \
        return SDLocalization::localizedStringForKey(QStringLiteral(key));                         \
    }
VELMORA_TEXT_KEYS(VELMORA_SDLOC_DEFINE)
#undef VELMORA_SDLOC_DEFINE

namespace {

// #name stringizes the accessor name, so each Entry's name is spelled exactly as its accessor is.
#define VELMORA_SDLOC_ENTRY(name, key, bound) SDLoc::Entry { #name, key, bound != 0 },
constexpr SDLoc::Entry kEntries[] = { VELMORA_TEXT_KEYS(VELMORA_SDLOC_ENTRY) };
#undef VELMORA_SDLOC_ENTRY

} // namespace

const SDLoc::Entry *SDLoc::entries()
{
    return kEntries;
}

int SDLoc::entryCount()
{
    return int(std::size(kEntries));
}

} // namespace velmora
