// Qt's own texts (a text field's context menu, the file chooser) follow the interface language:
// the catalogues Qt ships are installed beside the program's tables.

#include "App/QtTranslations.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

namespace velmora {
namespace {

// Returns true at the first character whose Unicode script is Cyrillic; an empty list gives false.
// This tells a Russian catalogue from Qt's English without naming any translated word.
bool hasCyrillic(const QStringList &texts)
{
    for (const QString &text : texts)
        for (const QChar c : text)
            if (c.script() == QChar::Script_Cyrillic)
                return true;
    return false;
}

QStringList contextMenuTexts()
{
    QLineEdit field;
    field.setText(QStringLiteral("text"));
    // createStandardContextMenu gives the caller ownership of the menu, and unique_ptr deletes it
    // when the function returns.
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    return texts;
}

QStringList fileChooserTexts()
{
    QFileDialog chooser;
    // Qt's own widget dialog builds QLabel children whose texts come from Qt's catalogues, which a
    // native dialog would not do.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    QStringList texts;
    for (const QLabel *label : chooser.findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

TEST(QtTranslations, QtsOwnTextsFollowTheInterfaceLanguage)
{
    struct Row
    {
        const char *language;
        bool translated;
    };
    // Returning to Russian after English checks that a catalogue can be installed again after it
    // has been replaced.
    const Row rows[] = { { "ru", true }, { "en", false }, { "ru", true } };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.language);
        // install reports whether a Qt catalogue was loaded; English needs none and returns false.
        EXPECT_EQ(QtTranslations::install(QString::fromLatin1(row.language)), row.translated);
        const QStringList menu = contextMenuTexts();
        ASSERT_FALSE(menu.isEmpty());
        EXPECT_EQ(hasCyrillic(menu), row.translated) << menu.join(QLatin1Char(' ')).toStdString();
        const QStringList chooser = fileChooserTexts();
        ASSERT_FALSE(chooser.isEmpty());
        EXPECT_EQ(hasCyrillic(chooser), row.translated)
            << chooser.join(QLatin1Char(' ')).toStdString();
    }
    // A language Qt has no catalogue for keeps Qt's English.
    EXPECT_FALSE(QtTranslations::install(QStringLiteral("tlh")));
    EXPECT_FALSE(hasCyrillic(contextMenuTexts()));
    // Restores English for later tests running in the same process.
    QtTranslations::install(QStringLiteral("en"));
}

} // namespace
} // namespace velmora
