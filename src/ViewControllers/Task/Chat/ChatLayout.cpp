/*
 * Pure measures for chat rows: every height and offset is a base constant plus extras chosen by
 * showsDayHeader and showsAuthor, which compare a row with the one above it, so message and file
 * rows decide headers the same way. fileHeight folds previewSize into the row height, day and time
 * texts go through DateFormatter in the given zone, and file icons come from the extension's MIME
 * type.
 */
#include "ViewControllers/Task/Chat/ChatLayout.h"

#include "Core/Utils/DateFormatter.h"

#include <QMimeDatabase>
#include <QMimeType>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// The header starts with a capital, as a line of its own does; every other word keeps the case
// its language writes it in: English names its days and months with capitals anyway, Russian
// writes "Понедельник, 14 дек.", never "14 Дек.".
QString capitalizeFirst(const QString &text, const QLocale &locale)
{
    // Finds the first letter anywhere, keeping leading digits or punctuation: "monday, 14 dec"
    // becomes "Monday, 14 dec", "14 dec" becomes "14 Dec", and text with no letter comes back
    // unchanged.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isLetter())
            return text.left(i) + locale.toUpper(text.mid(i, 1)) + text.mid(i + 1);
    }
    return text;
}

} // namespace

bool ChatLayout::sameDay(const QDateTime &a, const QDateTime &b, const QTimeZone &zone)
{
    // Both instants are read in the user's zone before their dates are compared, so 23:30 and
    // 00:30 UTC of the next day fall on one day in UTC-2.
    return a.toTimeZone(zone).date() == b.toTimeZone(zone).date();
}

bool ChatLayout::showsDayHeader(
    const ChatBubbleRow &row, const ChatBubbleRow *previous, const QTimeZone &zone)
{
    if (!row.createDate)
        return false;
    if (!previous)
        return true;
    if (!previous->createDate)
        return false;
    return !sameDay(*row.createDate, *previous->createDate, zone);
}

bool ChatLayout::showsAuthor(const ChatBubbleRow &row, const ChatBubbleRow *previous)
{
    return !previous || previous->creatorEmail != row.creatorEmail;
}

ChatLayout::MessageOffsets ChatLayout::messageOffsets(
    const ChatBubbleRow &row, const ChatBubbleRow *previous, const QTimeZone &zone)
{
    MessageOffsets o;
    o.dayHeader = showsDayHeader(row, previous, zone);
    o.author = showsAuthor(row, previous);
    o.quote = !row.quoteUid.isEmpty();
    // Offsets accumulate top to bottom: with a day header, an author line and a quote, nameTop is
    // 32, bubbleTop 32+24=56 and avatarTop 56+40+7=103; with none of them, 8, 8 and 15.
    int y = o.dayHeader ? kNameTopWithHeader : kNameTop;
    o.nameTop = y;
    if (o.author)
        y += kNameStep;
    o.bubbleTop = y;
    if (o.quote)
        y += kQuoteExtra;
    o.avatarTop = y + kAvatarBelow;
    return o;
}

int ChatLayout::messageHeight(int textHeight, const ChatBubbleRow &row,
    const ChatBubbleRow *previous, const QTimeZone &zone)
{
    // The first row always adds 50, even when undated; later rows add 25 for a day change only
    // when both rows are dated. Example: text 17 high, first row, no quote: 17+38+50=105.
    int h = textHeight + kMessageBaseHeight;
    if (!previous) {
        h += kFirstRowExtra;
    } else {
        if (previous->createDate && row.createDate
            && !sameDay(*row.createDate, *previous->createDate, zone))
            h += kDayExtra;
        if (row.creatorEmail != previous->creatorEmail)
            h += kAuthorExtra;
    }
    if (!row.quoteUid.isEmpty())
        h += kQuoteExtra;
    return h;
}

int ChatLayout::messageTextWidth(int rowWidth)
{
    // A row 400 wide wraps at 229; any row narrower than 191 wraps at the floor of 20.
    return std::max(rowWidth - kTextWidthInset, 20);
}

int ChatLayout::fileTopDistance(
    const ChatBubbleRow &row, const ChatBubbleRow *previous, const QTimeZone &zone)
{
    if (!row.createDate)
        return kUndatedFileTop;
    int top = showsDayHeader(row, previous, zone) ? kFileTopWithHeader : kFileTop;
    if (showsAuthor(row, previous))
        top += kFileAuthorStep;
    return top;
}

int ChatLayout::fileHeight(const ChatBubbleRow &row, const ChatBubbleRow *previous,
    const QTimeZone &zone, qreal paneWidth)
{
    if (!row.createDate)
        return kOldFileRowHeight;
    int base = kFileBaseHeight;
    if (showsDayHeader(row, previous, zone))
        base += kFileDayExtra;
    if (showsAuthor(row, previous))
        base += kFileAuthorExtra;
    // For a sized picture the preview's rounded height replaces the 60-point base while the day
    // and author extras stay; with both and a 260-high preview: 60+19+19+11+260-60=309.
    if (row.fileKind == ChatBubbleRow::FileKind::Image && row.pictureSize.isValid()) {
        const int room = showsDayHeader(row, previous, zone) ? kPictureHeaderRoom : 0;
        return base + room + int(std::lround(previewSize(row.pictureSize, paneWidth).height()))
            - kFileBaseHeight;
    }
    return base;
}

QSizeF ChatLayout::previewSize(QSizeF picture, qreal paneWidth)
{
    const qreal w = picture.width();
    const qreal h = picture.height();
    if (w <= 0 || h <= 0)
        return {};
    // A picture that fits keeps its size but is never shorter than 50: 100x30 in a 400 pane shows
    // 100x50.
    if (w <= paneWidth && h <= kMaxPreviewHeight)
        return { w, std::max(h, kMinPreviewHeight) };
    // A wide picture that does not fit takes three quarters of the pane: 800x400 in a 400 pane
    // shows 300x150.
    if (w > h)
        return { 0.75 * paneWidth, 0.75 * paneWidth * h / w };
    // Otherwise the height becomes 260 for any picture at least 50 high, width kept in ratio:
    // 300x600 shows 130x260.
    const qreal height = std::max(h, kMinPreviewHeight) * kMaxPreviewHeight / h;
    return { height * w / h, height };
}

bool ChatLayout::previewUnscaled(QSizeF picture)
{
    const qreal longSide = std::max(picture.width(), picture.height());
    const qreal shortSide = std::min(picture.width(), picture.height());
    return shortSide > 0 && longSide > kUnscaledRatio * shortSide;
}

QString ChatLayout::dayHeaderText(const QDateTime &createDate, const QLocale &locale,
    const QTimeZone &zone, const QDateTime &nowUtc)
{
    // The current year is that of the user's clock; the message's year is read in UTC, as the
    // other clients do, so a message of 31 December 23:30 UTC reads as of its UTC year.
    const QDateTime utcNow = nowUtc.toUTC();
    // Shifts the UTC clock by the zone's offset and reads the result as UTC, which gives the year
    // on the user's wall clock.
    const int currentYear
        = utcNow.addSecs(zone.offsetFromUtc(utcNow)).toTimeZone(QTimeZone::utc()).date().year();
    const int year = createDate.toUTC().date().year();
    const QString pattern = year == currentYear ? QStringLiteral("EEEE, d MMM")
                                                : QStringLiteral("EEEE, MMM d, yyyy");
    return capitalizeFirst(DateFormatter::format(createDate, pattern, locale, zone), locale);
}

QString ChatLayout::timeText(const QDateTime &createDate, const QLocale &locale, const QTimeZone &zone)
{
    return DateFormatter::format(createDate, QStringLiteral("HH:mm"), locale, zone);
}

QString ChatLayout::fileIconName(const QString &fileName, const QMimeDatabase &mimes)
{
    // Matches by extension only; an unknown or default type gets the document icon. The substring
    // tests run in order and the first hit wins, so "video/..." and "image/..." both get the
    // picture icon.
    const QMimeType type = mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    const QString mime = type.isValid() && !type.isDefault() ? type.name() : QString();
    if (mime.isEmpty())
        return QStringLiteral("docFile");
    if (mime.contains(QLatin1String("video")) || mime.contains(QLatin1String("image")))
        return QStringLiteral("imageFile");
    if (mime.contains(QLatin1String("audio")))
        return QStringLiteral("icon_navigator_inwork");
    if (mime.contains(QLatin1String("zip")) || mime.contains(QLatin1String("rar"))
        || mime.contains(QLatin1String("7z")))
        return QStringLiteral("archiveFile");
    if (mime.contains(QLatin1String("pdf")))
        return QStringLiteral("pdfFile");
    if (mime.contains(QLatin1String("xls")))
        return QStringLiteral("exelFile");
    return QStringLiteral("docFile");
}

QString ChatLayout::trimmedMessageText(QString text)
{
    // Only line feeds are chopped: "hi\n\n" becomes "hi", while trailing spaces or a carriage
    // return stay.
    while (!text.isEmpty() && text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

int ChatLayout::inputHeight(qreal textHeight, int insetTop, int insetBottom)
{
    // Example: a 17.2-high text with insets 4 and 4 gives 18+4-4+20=38; anything above 120 is
    // capped at 120.
    const int h = int(std::ceil(textHeight)) + insetTop - insetBottom + kInputExtra;
    return std::min(h, kInputMaxHeight);
}

} // namespace velmora
