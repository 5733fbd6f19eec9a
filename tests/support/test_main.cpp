#include "Controls/VelmoraStyle.h"

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>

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
    QApplication app(argc, argv);
    // Widgets are drawn as users see them: the program's own style, palette and font.
    velmora::VelmoraStyle::install(app);
    return RUN_ALL_TESTS();
}
