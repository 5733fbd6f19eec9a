/*
 * Keeps at most one Qt catalogue translator installed in the application. Each install() first
 * removes and deletes the translator of the previous call, then loads the "qt" catalogue for the
 * requested locale from `folder` or Qt's translations folder, and records the new translator in a
 * function-local static pointer.
 */
#include "App/QtTranslations.h"

#include "Core/Log/Log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace velmora {

namespace {

QPointer<QTranslator> &installedTranslator()
{
    // A QPointer clears itself if the translator is deleted elsewhere, so data() never hands back
    // a deleted object.
    static QPointer<QTranslator> translator;
    return translator;
}

} // namespace

bool QtTranslations::install(const QString &languageCode, const QString &folder)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    // Removed before the English check, so switching to English also drops the earlier catalogue.
    if (QTranslator *previous = installedTranslator().data()) {
        QCoreApplication::removeTranslator(previous);
        delete previous;
    }
    // "pt-BR" becomes "pt_BR", the form QLocale parses.
    const QLocale locale(QString(languageCode).replace(QLatin1Char('-'), QLatin1Char('_')));
    if (locale.language() == QLocale::English || locale.language() == QLocale::C)
        return false;
    const QString from
        = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    auto *translator = new QTranslator(app);
    // "qt" is the catalogue that names the others (qtbase, qtmultimedia): loading it loads them.
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), from)) {
        VLOG_W(QStringLiteral("Qt's own texts are not translated into %1: no catalogue in %2")
                   .arg(languageCode, from));
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installedTranslator() = translator;
    return true;
}

} // namespace velmora
