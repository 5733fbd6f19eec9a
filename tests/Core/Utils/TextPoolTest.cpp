#include "Core/Utils/TextPool.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(TextPoolTest, SharesRepeatsDecodesUtf8AndStopsGrowingAtItsCapacity)
{
    TextPool pool(2);
    const QString a = pool.text("a@x.test");
    const QString cyrillic = pool.text(QByteArrayView("\xd0\xb8\xd0\xb2\xd0\xb0\xd0\xbd"));
    EXPECT_EQ(cyrillic, QString::fromUtf8("\xd0\xb8\xd0\xb2\xd0\xb0\xd0\xbd"));
    EXPECT_TRUE(pool.text("a@x.test").isSharedWith(a));
    EXPECT_EQ(pool.size(), size_t(2));

    // Full: further texts come back right, just not kept.
    const QString third = pool.text("c@x.test");
    EXPECT_EQ(third, QStringLiteral("c@x.test"));
    EXPECT_FALSE(pool.text("c@x.test").isSharedWith(third));
    EXPECT_EQ(pool.size(), size_t(2));
    EXPECT_TRUE(pool.text("a@x.test").isSharedWith(a));

    // The empty text is a text like any other, and no prefix matches a longer one.
    TextPool other;
    EXPECT_EQ(other.text(QByteArrayView("", 0)), QString());
    EXPECT_TRUE(other.text(QByteArrayView("", 0)).isEmpty());
    EXPECT_EQ(other.text("ab"), QStringLiteral("ab"));
    EXPECT_EQ(other.text("a"), QStringLiteral("a"));
    EXPECT_EQ(other.size(), size_t(3));
}
