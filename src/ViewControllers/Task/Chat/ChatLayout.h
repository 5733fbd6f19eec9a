#pragma once

#include "ViewControllers/Task/Chat/ChatBubbleRow.h"

#include <QDateTime>
#include <QLocale>
#include <QSizeF>
#include <QString>
#include <QTimeZone>

class QMimeDatabase;

namespace velmora {

// The chat's measures and rules that need no painting: where a bubble's parts sit, how tall a
// row is, what its day header and time say, which icon a file gets, how large a picture shows.
// The message bubble, the file bubble, the one-line file row and the chat table all read them
// from here, so what a row shows and how tall it is never disagree.
//
// Dates are UTC instants; days and times are read in the zone given (the user's).
//
// Thread: pure, any thread.
class ChatLayout
{
public:
    ChatLayout() = delete;

    // ---- message rows ----
    static constexpr int kMessageBaseHeight = 38; // below the text's own height
    static constexpr int kFirstRowExtra = 50; // the first row's day header and author line
    static constexpr int kDayExtra = 25;
    static constexpr int kAuthorExtra = 25;
    static constexpr int kQuoteExtra = 40;
    static constexpr int kTextWidthInset = 171; // text wraps at the row width minus this
    static constexpr int kMessageFontSize = 14;
    // Offsets inside the bubble: the author line's top without / with a day header, the step
    // the author line adds, the avatar below the author line's bottom.
    static constexpr int kNameTop = 8;
    static constexpr int kNameTopWithHeader = 32;
    static constexpr int kNameStep = 24;
    static constexpr int kAvatarBelow = 7;

    // ---- file rows ----
    static constexpr int kFileBaseHeight = 60;
    static constexpr int kFileDayExtra = 19;
    static constexpr int kFileAuthorExtra = 19;
    static constexpr int kFileTop = 12;
    static constexpr int kFileTopWithHeader = 34;
    static constexpr int kFileAuthorStep = 22;
    static constexpr qreal kMaxPreviewHeight = 260; // CONST_RESIZE_PREWIEV_IMAGE
    static constexpr qreal kMinPreviewHeight = 50;
    static constexpr qreal kUnscaledRatio = 4.2;
    static constexpr int kOldFileRowHeight = 44;
    // A card's file without a date is a bubble in a row of the older row's height: no day
    // header, no author line, no time, and no preview.
    static constexpr int kUndatedFileTop = 2;
    // A picture that opens a day stands this much lower than the day's 19 points give it: its
    // day header (8 down, 18 high, and a gap) never lies under the picture.
    static constexpr int kPictureHeaderRoom = 11;

    // ---- input and quote ----
    static constexpr int kInputMaxHeight = 120;
    static constexpr int kInputExtra = 20;
    static constexpr int kQuoteStripHeight = 46;

    // A day header above `row`: always for the first row; after a dated row when the days
    // differ; never after a row without a date, nor above one.
    static bool showsDayHeader(
        const ChatBubbleRow &row, const ChatBubbleRow *previous, const QTimeZone &zone);
    // An author line above `row`: for the first row, and when the author's e-mail differs
    // from the previous row's (exact text), whatever the day.
    static bool showsAuthor(const ChatBubbleRow &row, const ChatBubbleRow *previous);
    static bool sameDay(const QDateTime &a, const QDateTime &b, const QTimeZone &zone);

    struct MessageOffsets
    {
        bool dayHeader = false;
        bool author = false;
        bool quote = false; // a quote is named (found or not)
        int nameTop = kNameTop;
        int bubbleTop = kNameTop; // the top of the bubble (its quote block when named)
        int avatarTop = kNameTop + kAvatarBelow;
    };
    static MessageOffsets messageOffsets(
        const ChatBubbleRow &row, const ChatBubbleRow *previous, const QTimeZone &zone);
    // The row height of a message whose text is `textHeight` high when wrapped.
    static int messageHeight(int textHeight, const ChatBubbleRow &row,
        const ChatBubbleRow *previous, const QTimeZone &zone);
    // The width messages wrap at in a row `rowWidth` wide (never below one character's room).
    static int messageTextWidth(int rowWidth);

    // The distance from the row's top to a file bubble: 12, 34 or 56 (2 for an undated one).
    static int fileTopDistance(
        const ChatBubbleRow &row, const ChatBubbleRow *previous, const QTimeZone &zone);
    // A file bubble's row height (44 for an undated one); `paneWidth` sizes a picture's
    // preview.
    static int fileHeight(const ChatBubbleRow &row, const ChatBubbleRow *previous,
        const QTimeZone &zone, qreal paneWidth);
    // The size a picture of `picture` points shows at in a pane at least `paneWidth` wide.
    static QSizeF previewSize(QSizeF picture, qreal paneWidth);
    // A picture whose long side exceeds 4.2 times its short side is shown unscaled (clipped).
    static bool previewUnscaled(QSizeF picture);

    // "EEEE, d MMM" in the current year (of the user's clock), else "EEEE, MMM d, yyyy", in
    // `locale`'s language, beginning with a capital; the day is read in `zone`.
    static QString dayHeaderText(const QDateTime &createDate, const QLocale &locale,
        const QTimeZone &zone, const QDateTime &nowUtc);
    // "HH:mm" in `zone`.
    static QString timeText(const QDateTime &createDate, const QLocale &locale, const QTimeZone &zone);

    // The picture name of a downloaded file that is neither a voice message nor a preview, by
    // the MIME type of its extension.
    static QString fileIconName(const QString &fileName, const QMimeDatabase &mimes);

    // A message's text as the bubble shows it: trailing line breaks removed.
    static QString trimmedMessageText(QString text);

    // The input's height for a text measured `textHeight` high: the text, the insets and 20,
    // at most 120.
    static int inputHeight(qreal textHeight, int insetTop, int insetBottom);
};

} // namespace velmora
