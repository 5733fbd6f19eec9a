/*
 * Checks how an editor popover treats focus and cancel. A dialog parented to the editor may take
 * activation without closing the popover, while activating the main window closes it. cancel on
 * the editor closes the popover and reports the editor as the reason. The editor reaches the
 * popover through its popover field, which reads null once that popover is destroyed, and cancel
 * then does nothing.
 */
#include "Controls/MSDPopover.h"
#include "Controls/SDViewControllerWithPopover.h"

#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

TEST(EditorPopover, StaysOpenWhileItsDialogIsUpAndClosesWhenTheFocusGoesElsewhere)
{
    QWidget main;
    main.resize(400, 300);
    main.show();
    auto *editor = new SDViewControllerWithPopover;
    editor->resize(200, 100);
    // The Editor kind makes a Tool window; the editor's popover field is what cancel goes through.
    MSDPopover popover(editor, &main, MSDPopover::Kind::Editor);
    editor->popover = &popover;
    EXPECT_TRUE(popover.windowFlags().testFlag(Qt::Tool));
    popover.showAt(main.mapToGlobal(QPoint(20, 20)));
    QTRY_VERIFY(popover.isActiveWindow());

    // A dialog parented to the editor takes activation, and the popover must treat it as its own
    // and stay shown.
    QDialog colourPicker(editor);
    colourPicker.show();
    colourPicker.activateWindow();
    QTRY_VERIFY(colourPicker.isActiveWindow());
    // Pending events run first, so any close caused by the focus change would already have
    // happened before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(popover.isShown());

    colourPicker.close();
    popover.activateWindow();
    QTRY_VERIFY(popover.isActiveWindow());
    // Activating the main window, which is neither the popover nor its dialog, closes the popover.
    main.activateWindow();
    QTRY_VERIFY(!popover.isShown());
}

TEST(EditorPopover, CancelClosesThePopoverAndIsHarmlessOnceItIsGone)
{
    QWidget main;
    main.show();
    auto *editor = new SDViewControllerWithPopover;
    auto popover = std::make_unique<MSDPopover>(editor, &main, MSDPopover::Kind::Editor);
    editor->popover = popover.get();
    QObject *reason = nullptr;
    popover->onClosed = [&](QObject *sender) { reason = sender; };
    popover->showAt(main.mapToGlobal(QPoint(5, 5)));
    ASSERT_TRUE(popover->isShown());
    editor->cancel();
    EXPECT_FALSE(popover->isShown());
    EXPECT_EQ(reason, editor);

    // The inner popover is destroyed when its scope ends; the orphan's field then reads null, and
    // cancel on it neither closes nor touches anything.
    SDViewControllerWithPopover orphan;
    {
        MSDPopover gone(new QWidget, &main);
        orphan.popover = &gone;
    }
    orphan.cancel();
    EXPECT_TRUE(orphan.popover.isNull());
}

} // namespace
