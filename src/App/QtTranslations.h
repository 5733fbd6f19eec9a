#pragma once

#include <QString>

namespace velmora {

// Qt's own texts (the file chooser, a text field's context menu, the standard dialog buttons) in
// the interface language, beside the program's own tables: Qt speaks English unless a translator
// of its own catalogue is installed. The catalogues come with Qt (Debian's
// qt6-translations-l10n, in Qt's translations folder).
//
// GUI thread, with the application object made.
class QtTranslations
{
public:
    // Installs Qt's catalogue of `languageCode` ("ru", "pt-BR"), replacing the one installed
    // before; English, and a language Qt has no catalogue for, leave Qt's English in place.
    // `folder` empty: Qt's own translations folder. False when no catalogue was installed.
    static bool install(const QString &languageCode, const QString &folder = QString());
};

} // namespace velmora
