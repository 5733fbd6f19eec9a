// Holds on a window nest: two parts of the program that each keep a window from taking input (a
// sign-out waiting for its changes, and a quit that began meanwhile) may let go in either order;
// the window takes input again only once both have, and is then as it was before the first.

#include "Controls/WindowInputHold.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace velmora;

namespace {

TEST(WindowInputHold, TheWindowTakesInputOnlyOnceEveryHoldHasGone)
{
    // One step: a hold (0 or 1) is taken ('+') or let go ('-'); then whether the window takes
    // input.
    struct Step
    {
        int hold;
        char what;
        bool enabledAfter;
    };
    struct Row
    {
        const char *name;
        bool enabledBefore;
        std::vector<Step> steps;
    };
    const Row rows[] = {
        { "the later hold goes first", true,
            { { 0, '+', false }, { 1, '+', false }, { 1, '-', false }, { 0, '-', true } } },
        { "the first hold goes first", true,
            { { 0, '+', false }, { 1, '+', false }, { 0, '-', false }, { 1, '-', true } } },
        { "a hold taken again counts once", true,
            { { 0, '+', false }, { 0, '+', false }, { 0, '-', true } } },
        { "a hold let go twice lets go once", true,
            { { 0, '+', false }, { 1, '+', false }, { 0, '-', false }, { 0, '-', false },
                { 1, '-', true } } },
        { "a window that took no input before is left so", false,
            { { 0, '+', false }, { 1, '+', false }, { 0, '-', false }, { 1, '-', false } } },
        { "held again after every hold went", true,
            { { 0, '+', false }, { 0, '-', true }, { 1, '+', false }, { 1, '-', true } } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QWidget window;
        window.setEnabled(row.enabledBefore);
        WindowInputHold holds[2];
        int n = 0;
        for (const Step &step : row.steps) {
            SCOPED_TRACE(++n);
            if (step.what == '+')
                holds[step.hold].hold(&window);
            else
                holds[step.hold].release();
            EXPECT_EQ(window.isEnabled(), step.enabledAfter);
        }
    }
}

// A hold that outlives its window, or goes with its owner, gives back nothing twice.
TEST(WindowInputHold, AHoldOutlivingItsWindowOrItsOwnerLetsGoOnce)
{
    auto window = std::make_unique<QWidget>();
    WindowInputHold outliving;
    outliving.hold(window.get());
    {
        WindowInputHold goingFirst;
        goingFirst.hold(window.get());
    }
    EXPECT_FALSE(window->isEnabled()) << "the hold that went with its owner let go of the other's";
    window.reset();
    outliving.release();
    outliving.release();

    QWidget other;
    outliving.hold(&other);
    EXPECT_FALSE(other.isEnabled());
    outliving.release();
    EXPECT_TRUE(other.isEnabled());
}

} // namespace
