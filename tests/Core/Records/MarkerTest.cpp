/*
 * Tests Marker against a RecordsFixture database. It covers the key map between server
 * dictionaries and marker rows, the query for the current user's markers and its menu limit, and
 * default and set colours with their counters. It also covers the drawn marker picture and lookup
 * by uid. Rows go in as plain SQL through addMarker, and the key-map checks run inside queue->sync
 * with the Database it hands over.
 */
#include "Core/Records/Marker.h"

#include "Core/Records/RecordsFixture.h"
#include "support/EventLoop.h"

#include <QImage>
#include <QPainter>

using namespace velmora;
using test::KeyMapCase;

namespace {

class MarkerTest : public test::RecordsFixture
{
protected:
    // Inserts a marker whose name equals its uid and whose creatorIsCurrentUser is 1, so only the
    // creator email and the order differ between rows.
    void addMarker(const QString &uid, const QString &creator, int order)
    {
        exec(QStringLiteral("INSERT INTO markers (uid, name, creatorEmail, orderInt, "
                            "creatorIsCurrentUser) VALUES (?, ?, ?, "
                            "?, 1)"),
            { uid, uid, creator, order });
    }
};

// A complete server dictionary for M1, with every value next to its counter; the cases build their
// variants from it with markerWith.
const QJsonObject kServerMarker { { "usn", "1" }, { "UID", "M1" }, { "Order", "1" },
    { "usn_order", "1" }, { "Name", "Red" }, { "usn_name", "1" }, { "EmailCreator", "me@x.com" },
    { "Uppercase", "1" }, { "usn_uppercase", "1" }, { "Backcolor", "#FF0000" },
    { "usn_backcolor", "1" }, { "Forecolor", "#FFFFFF" }, { "usn_forecolor", "1" } };

// Copies dic, overwrites or adds each change, then drops the removed keys; removal runs last, so a
// key that is both changed and removed ends up absent.
QJsonObject markerWith(QJsonObject dic, const QJsonObject &changes, const QStringList &removed = {})
{
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        dic.insert(it.key(), it.value());
    for (const QString &key : removed)
        dic.remove(key);
    return dic;
}

} // namespace

TEST_F(MarkerTest, KeyMapTakesTheMisspeltColourKeysByTheirCounters)
{
    addMarker("M1", "me@x.com", 1);
    const QVariantMap stored
        = row(QStringLiteral("SELECT * FROM markers WHERE uid = 'M1'"))->toMap();
    // Cases run in order against one database. The server's Backcolor and Forecolor land as
    // backColor and textColor. Leaving both out is no failure, but a missing Uppercase fails the
    // INSERT. On UPDATE, a colour whose counter is missing stays out while textColor is still
    // taken. The upload case starts from the row addMarker wrote, which has no colours, so only
    // their counters go out, as "0", and creatorIsCurrentUser is not sent.
    const std::vector<KeyMapCase> cases {
        { "insert", RESULT_TYPE::INSERT, kServerMarker, {},
            { { "isUppercase", "1" }, { "backColor", "#FF0000" }, { "textColor", "#FFFFFF" },
                { "creatorIsCurrentUser", "1" }, { "name", "Red" } } },
        { "no colours is no fault", RESULT_TYPE::INSERT,
            markerWith(kServerMarker, {}, { "Backcolor", "Forecolor" }), {}, { { "isUppercase", "1" } },
            { "backColor", "textColor" } },
        { "no upper-case flag fails", RESULT_TYPE::INSERT, markerWith(kServerMarker, {}, { "Uppercase" }),
            {}, {}, {}, true },
        { "a colour without its counter changes nothing", RESULT_TYPE::UPDATE,
            markerWith(kServerMarker, {}, { "usn_backcolor" }), stored, { { "textColor", "#FFFFFF" } },
            { "backColor", "backColorUsn" } },
        { "upload", RESULT_TYPE::UPLOAD, {}, stored,
            { { "Name", "M1" }, { "EmailCreator", "me@x.com" }, { "Uppercase", "0" },
                { "usn_backcolor", "0" }, { "usn_forecolor", "0" } },
            { "Backcolor", "Forecolor", "creatorIsCurrentUser" } },
    };
    queue->sync([&](Database &db) {
        for (const KeyMapCase &c : cases)
            test::checkKeyMap(Marker::meta(), c, &db);
    });
    // The key-map checks leave the table holding only the row added above.
    EXPECT_EQ(uids("markers"), QStringList { "M1" });
}

TEST_F(MarkerTest, MyMarkersAreThoseOfTheUserFlaggedAsCurrent)
{
    // current_user is the user flagged as current, and its login matches the creator email of the
    // low and high markers.
    exec(QStringLiteral("INSERT INTO users (uid, login, title, isCurrentUser) VALUES "
                        "('current_user', 'me@x.com', 'Me', 1), "
                        "('U2', 'other@x', 'O', 0)"));
    addMarker("low", "me@x.com", 1);
    addMarker("high", "me@x.com", 5);
    addMarker("foreign", "other@x", 9); // flagged as current, yet another's
    QStringList mine;
    // The expected list has the markers in descending order, 5 before 1, and leaves out the
    // foreign row even though it is flagged as the current user's.
    for (const Marker &m : Marker::allMyMarkers(*queue))
        mine << m.uid();
    EXPECT_EQ(mine, (QStringList { "high", "low" }));
    // The argument caps the count: 0 gives none, 1 gives one, and 10 gives only the two that
    // exist.
    EXPECT_TRUE(Marker::getMarkersForMenu(*queue, 0).empty());
    EXPECT_EQ(Marker::getMarkersForMenu(*queue, 1).size(), 1u);
    EXPECT_EQ(Marker::getMarkersForMenu(*queue, 10).size(), 2u);
}

TEST_F(MarkerTest, AMarkerWithoutColoursUsesTheDefaults)
{
    // With no colours, the marker falls back to the default background and to a black foreground
    // at the requested alpha, and its creator is the current user's login.
    Marker marker(QStringLiteral("m"), false, std::nullopt, std::nullopt);
    EXPECT_EQ(marker.creatorEmail(), QStringLiteral("me@x.com"));
    EXPECT_EQ(marker.backgroundColor(), Marker::backgroundDiaryCellColor());
    EXPECT_EQ(marker.foregroundColor(0.5), QColor::fromRgbF(0, 0, 0, 0.5));
    EXPECT_EQ(marker.coloredMarkerImage().pixelColor(16, 16).red(), 128);
    Marker coloured(
        QStringLiteral("m"), true, QStringLiteral("#00FF00"), QStringLiteral("#0000FF"));
    EXPECT_EQ(coloured.backgroundColor(), QColor(Qt::green));
    EXPECT_EQ(coloured.foregroundColor(0.5), QColor::fromRgbF(0, 0, 1, 0.5));
    EXPECT_EQ(Marker::defaultMarkerUid(), QStringLiteral("default"));
    // Setting usn and the upper-case flag leaves usn at 3. Clearing the text colour afterwards
    // moves textColorUsn to 1 and resets usn to 0.
    coloured.setUsn(3);
    coloured.setIsUppercase(true);
    EXPECT_EQ(coloured.usn(), 3);
    coloured.setTextColor(std::nullopt);
    EXPECT_EQ(coloured.textColorUsn(), 1);
    EXPECT_EQ(coloured.usn(), 0);
}

// A marker's picture is its colour edged a shade darker, so a white marker (the editor's
// default) shows on the white rows of the navigator and the pick list.
TEST_F(MarkerTest, AMarkersPictureShowsOnWhite)
{
    // Each colour is painted over white, including white itself and a near-white.
    const struct
    {
        const char *hex;
    } rows[] = { { "#ffffff" }, { "#fdfdfd" }, { "#e53935" } };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.hex);
        const QColor colour(QString::fromLatin1(row.hex));
        // Composes the picture over a white 32x32 image so that any transparent part reads as
        // white.
        QImage onWhite(32, 32, QImage::Format_ARGB32_Premultiplied);
        onWhite.fill(Qt::white);
        QPainter painter(&onWhite);
        painter.drawImage(0, 0, Marker::coloredMarkerImage(QString::fromLatin1(row.hex)));
        painter.end();
        EXPECT_EQ(onWhite.pixelColor(16, 16), colour) << "the bar is the marker's colour";
        // Across the bar's middle, its left and right ends stand out from the white around.
        for (const int x : { 5, 26 })
            EXPECT_LT(onWhite.pixelColor(x, 16).lightness(), 200) << x;
    }
}

TEST_F(MarkerTest, TheDefaultUidIsNoMarkerUnlessARowHasIt)
{
    addMarker("M1", "me@x.com", 1);
    // A missing uid gives no marker.
    EXPECT_FALSE(Marker::markerFromMarkerUid(std::nullopt).has_value());
    // Polls until the lookup sees M1, since it need not see a newly inserted row at once.
    ASSERT_TRUE(test::waitUntil(
        [] { return Marker::markerFromMarkerUid(QStringLiteral("M1")).has_value(); }));
    // The default uid names no marker of its own: while no row has that uid the lookup finds
    // nothing, and once one is added it finds it.
    EXPECT_FALSE(Marker::markerFromMarkerUid(Marker::defaultMarkerUid()).has_value());
    addMarker("default", "me@x.com", 0);
    ASSERT_TRUE(test::waitUntil(
        [] { return Marker::markerFromMarkerUid(QStringLiteral("default")).has_value(); }));
}
