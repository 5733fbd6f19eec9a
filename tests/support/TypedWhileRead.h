#pragma once

#include "Controls/MSDCustomTextView.h"

#include "support/EventLoop.h"

#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::test {

// Keys typed into `box`, which has the keyboard while its record is still being read, with a slip
// corrected as they are typed: the box keeps the keyboard and holds them, shown greyed where its
// text will be, none of it in its text yet.
inline void typeWhileRead(MSDCustomTextView *box, const QString &typed)
{
    QTest::keyClicks(box, typed + QStringLiteral("x"));
    QTest::keyClick(box, Qt::Key_Backspace);
    drainEvents();
    EXPECT_TRUE(box->hasFocus());
    EXPECT_TRUE(box->toPlainText().isEmpty());
    EXPECT_EQ(box->placeholderText(), typed) << "what is held shows in the box";
}

// What was typed while the record is read shows greyed in `box` (laid out at its size), wrapped
// onto more than one line and all of it in sight.
inline void expectHeldTextInSight(const MSDCustomTextView &box, const QString &typed)
{
    EXPECT_EQ(box.placeholderText(), typed);
    const QFontMetrics metrics(box.font());
    const QRect needed = metrics.boundingRect(
        QRect(0, 0, box.viewport()->width(), 10000), Qt::TextWordWrap, typed);
    EXPECT_GT(needed.height(), metrics.height());
    EXPECT_GE(box.viewport()->height(), needed.height());
}

} // namespace velmora::test
