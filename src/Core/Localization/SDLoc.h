#pragma once

#include "Core/Localization/TextKeys.h"

#include <QString>

#include <string_view>

namespace velmora {

// One read-only accessor per fixed interface text: SDLoc::STR_NEW_TASK() is the text of the key
// "STR_NEW_TASK" in the current interface language (SDLoc::CANCEL() reads the key "Cancel").
// Every read applies the lookup rule afresh (SDLocalization::localizedStringForKey); nothing is
// cached, formatted or trimmed. Any thread.
class SDLoc
{
public:
    SDLoc() = delete;

#define VELMORA_SDLOC_DECLARE(name, key, bound) static QString name();
    VELMORA_TEXT_KEYS(VELMORA_SDLOC_DECLARE)
#undef VELMORA_SDLOC_DECLARE

    struct Entry
    {
        std::string_view name; // the accessor name, the key in upper case
        std::string_view key; // the exact table key
        bool bound; // also a property of SDLoc2
    };

    // Every accessor with its key, in SDLoc2's declaration order (the SDLoc-only ones among them).
    static const Entry *entries();
    static int entryCount();
};

} // namespace velmora
