/*
 * Checks that Nullable keeps absence apart from an empty value for QString, through assignment
 * from optionals, copies, reset and comparison, while for QDateTime an invalid date is taken as
 * absent.
 */
#include "Core/Utils/Nullable.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(NullableTest, AbsentAndEmptyTextStayApartThroughEveryAssignment)
{
    Nullable<QString> text;
    EXPECT_FALSE(text.has_value());
    EXPECT_EQ(text.optional(), std::nullopt);

    // Every way of handing over an empty text keeps it present.
    for (const std::optional<QString> &empty :
        { std::optional<QString>(QString()), std::optional<QString>(QStringLiteral("")),
            std::optional<QString>(QString::fromUtf8(QByteArrayView("", 0))) }) {
        text = empty;
        EXPECT_TRUE(text.has_value());
        EXPECT_TRUE(text->isEmpty());
        // Qt's QString equality does not tell a null text from an empty one, so only has_value()
        // shows presence here.
        EXPECT_EQ(text.optional(), std::optional<QString>(QString()));
        const Nullable<QString> copy = text;
        EXPECT_TRUE(copy.has_value());
        text = std::nullopt;
        EXPECT_FALSE(text.has_value());
    }
    text = QString();
    EXPECT_TRUE(text.has_value());
    text.reset();
    EXPECT_FALSE(text.has_value());
    EXPECT_EQ(text.value_or(QStringLiteral("none")), QStringLiteral("none"));

    text = QStringLiteral("a@x.test");
    EXPECT_EQ(*text, QStringLiteral("a@x.test"));
    EXPECT_TRUE(text == std::optional<QString>(QStringLiteral("a@x.test")));
    EXPECT_FALSE(text == Nullable<QString>());
    // A present empty text is not equal to an absent one.
    EXPECT_FALSE(Nullable<QString>(QString()) == Nullable<QString>());
}

TEST(NullableTest, ADateIsPresentExactlyWhenItIsADate)
{
    Nullable<QDateTime> date;
    EXPECT_FALSE(date.has_value());
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    date = epoch;
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(*date, epoch);
    EXPECT_EQ(date.optional(), std::optional<QDateTime>(epoch));
    date = std::optional<QDateTime>();
    EXPECT_FALSE(date.has_value());
    // Unlike the empty QString assigned earlier, a default QDateTime is invalid and leaves the
    // value absent.
    date = QDateTime();
    EXPECT_FALSE(date.has_value());
}
