#include "App/VelmoraApplication.h"
#include "Controls/VelmoraStyle.h"
#include "Core/Database/GuiThreadGuard.h"
#include "Core/Database/WorkerPools.h"
#include "support/ProgramChild.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QString currentTestName()
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test)
        return QStringLiteral("(no test)");
    return QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.')
        + QString::fromUtf8(test->name());
}

// A test that makes the GUI thread wait on the database from an event fails with the place.
// VELMORA_GUI_GUARD_RECORD=<file> lists every hit in that file instead (place, test, report).
void failOnGuiThreadWaits()
{
    const QString recordTo = qEnvironmentVariable("VELMORA_GUI_GUARD_RECORD");
    velmora::GuiThreadGuard::setReporter([recordTo](const velmora::GuiThreadGuard::Report &report) {
        if (!recordTo.isEmpty()) {
            QFile out(recordTo);
            if (out.open(QIODevice::Append | QIODevice::Text))
                out.write((report.place() + QLatin1Char('\t') + currentTestName() + QLatin1Char('\t')
                    + report.describe() + QLatin1Char('\n'))
                              .toUtf8());
            return;
        }
        ADD_FAILURE_AT(report.where.file_name(), int(report.where.line()))
            << report.describe().toStdString();
    });
    velmora::GuiThreadGuard::setArmed(true);
}

// A job of the program that reaches the database from a thread of Qt's global pool fails the
// test running, with the place: the window's paints wait for that pool's threads.
void failOnGlobalPoolJobs()
{
    velmora::WorkerPools::setReporter([](const velmora::WorkerPools::Report &report) {
        ADD_FAILURE_AT(report.where.file_name(), int(report.where.line()))
            << report.describe().toStdString();
    });
}

} // namespace

// Every test executable runs with a GUI application on the offscreen platform, so Core and
// widget tests share one main and never need a display.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program takes its interface language and some formats from the desktop's locale; the
    // tests read texts in the language they choose themselves, whatever the machine's locale
    // (a Russian desktop made dozens of them fail). Tests of that choice pass the languages in.
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("LANG", "C.UTF-8");
    qunsetenv("LANGUAGE");
    qunsetenv("LC_MESSAGES");
    if (qEnvironmentVariableIsEmpty("VELMORA_RESOURCES_DIR"))
        qputenv("VELMORA_RESOURCES_DIR", VELMORA_TEST_RESOURCES_DIR);
    // Started again by a test as the program itself: the program's own main, in its own paths.
    if (const velmora::test::ProgramChild::Main child = velmora::test::ProgramChild::named())
        return child(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    // The build lists every executable's tests; a list needs no application, fonts or style.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    velmora::VelmoraApplication app(argc, argv);
    // Widgets are drawn as users see them: the program's own style, palette and font.
    velmora::VelmoraStyle::install(app);
    failOnGuiThreadWaits();
    failOnGlobalPoolJobs();
    return RUN_ALL_TESTS();
}
