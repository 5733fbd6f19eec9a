#pragma once

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <functional>

namespace velmora {

class ChatImageCache;

// What every bubble of one chat is drawn and measured with: the user's zone and language, the
// clock that says which year is the current one when a day header is drawn (a chat left open
// over New Year's Eve writes its headers by the new year), and the pane width pictures are
// sized for.
struct ChatCellContext
{
    QTimeZone zone = QTimeZone::systemTimeZone();
    QLocale locale;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    qreal paneWidth = 360; // the right pane's least width
    ChatImageCache *images = nullptr; // previews and thumbnails; none draws placeholders
};

// The parts of a row that change without the row's record changing.
struct ChatRowState
{
    bool quoted = false; // the row is quoted in the input
    bool revealed = false; // a deleted message's text is shown (the director asked)
    bool blink = false; // flashed after a quote tap
    bool hovered = false;
    qreal hoverAlpha = 0; // the quote button's fade-in, 0 to 1
    float progress = -1; // a running download's progress, 0 to 1; -1 none

    // A voice message's playback (the one shared player).
    bool voiceLoaded = false; // its message is loaded in the player
    bool voicePlaying = false;
    bool voiceCannotPlay = false; // the player could not play the file
    double voicePosition = 0; // seconds
    double voiceDuration = 0; // seconds; 0 unknown
    double sliderValue = 0; // seconds; where the knob stands (kept after the end)
};

} // namespace velmora
