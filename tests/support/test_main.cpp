#include "App/VelmoraApplication.h"
#include "Controls/VelmoraStyle.h"
#include "Core/Database/GuiThreadGuard.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Places still known to make the GUI thread wait on the database, each with the tests that
// reach it, while they move to workers: such a hit is printed, not failed. Any other hit fails
// the running test. An entry goes as soon as its place has moved.
struct KnownWait
{
    const char *place; // the file, as GuiThreadGuard::Report::place() starts
    const char *tests; // the test suite, or "Suite.Test"
};
constexpr KnownWait kKnownWaits[] = {
    { "src/Core/Sync/ServerAPI.cpp", "SchedulerTest" },
    { "src/Core/Sync/ServerAPI.cpp", "CardPanelDemo" },
    { "src/Core/Sync/ServerAPI.cpp", "ChatDemo" },
    { "src/Core/Sync/ServerAPI.cpp", "SyncWiringTest" },
    { "src/Core/Records/RecordUidCache.h", "" },
    { "src/Core/Sync/SDTaskFileDownloader.cpp", "" },
};

QString currentTestName()
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test)
        return QStringLiteral("(no test)");
    return QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.')
        + QString::fromUtf8(test->name());
}

bool isKnown(const velmora::GuiThreadGuard::Report &report, const QString &test)
{
    const QString place = report.place();
    for (const KnownWait &known : kKnownWaits)
        if (place.startsWith(QLatin1String(known.place))
            && test.startsWith(QLatin1String(known.tests)))
            return true;
    return false;
}

// A test that makes the GUI thread wait on the database from an event fails with the place.
// VELMORA_GUI_GUARD_RECORD=<file> lists every hit in that file instead (place, test, report).
void failOnGuiThreadWaits()
{
    const QString recordTo = qEnvironmentVariable("VELMORA_GUI_GUARD_RECORD");
    velmora::GuiThreadGuard::setReporter([recordTo](const velmora::GuiThreadGuard::Report &report) {
        const QString test = currentTestName();
        if (!recordTo.isEmpty()) {
            QFile out(recordTo);
            if (out.open(QIODevice::Append | QIODevice::Text))
                out.write((report.place() + QLatin1Char('\t') + test + QLatin1Char('\t')
                    + report.describe() + QLatin1Char('\n'))
                              .toUtf8());
            return;
        }
        if (isKnown(report, test)) {
            std::fprintf(stderr, "known GUI-thread wait: %s\n", qPrintable(report.describe()));
            return;
        }
        ADD_FAILURE_AT(report.where.file_name(), int(report.where.line()))
            << report.describe().toStdString();
    });
    velmora::GuiThreadGuard::setArmed(true);
}

} // namespace

// Every test executable runs with a GUI application on the offscreen platform, so Core and
// widget tests share one main and never need a display.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("VELMORA_RESOURCES_DIR"))
        qputenv("VELMORA_RESOURCES_DIR", VELMORA_TEST_RESOURCES_DIR);
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    // The build lists every executable's tests; a list needs no application, fonts or style.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    velmora::VelmoraApplication app(argc, argv);
    // Widgets are drawn as users see them: the program's own style, palette and font.
    velmora::VelmoraStyle::install(app);
    failOnGuiThreadWaits();
    return RUN_ALL_TESTS();
}
