#pragma once

#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace velmora {

class SDUserDefaults;

// How the client describes itself to the sync server, kept in one place: the server may check
// these values, so they stay exactly as the service knows them. Thread: any.
class SDSoapClientInfo
{
public:
    static constexpr QLatin1StringView kSystemName{"macos"};
    static constexpr QLatin1StringView kSystemVersion{"testMacSystemVersion"};
    static constexpr QLatin1StringView kDevice{"testMacModel"};

    // Sent by the sign-in check without a session id when nothing is stored; the settings
    // syncFallbackLogin and syncFallbackPassword replace them.
    static constexpr QLatin1StringView kDefaultFallbackLogin{"FailLogin"};
    static constexpr QLatin1StringView kDefaultFallbackPassword{"NoStoredPswd"};

    static QString fallbackLogin(const SDUserDefaults &defaults);
    static QString fallbackPassword(const SDUserDefaults &defaults);

    // The application's version; none when it has none.
    static std::optional<QString> appVersion();
    // The text of "STR_LANGUAGE": the language the interface texts are in.
    static QString language();
    // The first of the system's preferred languages ("en-US"); none when it names none.
    static std::optional<QString> systemLanguage();
};

} // namespace velmora
