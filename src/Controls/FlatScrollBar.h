#pragma once

#include <QColor>
#include <QScrollBar>
#include <QStyle>

#include <memory>
#include <optional>

class QAbstractItemView;
class QStyleOptionSlider;

namespace velmora {

// A slim vertical scroll bar for long lists: an opaque knob with round ends, as long as the page
// is to the whole, no arrow buttons, and a groove that is either one opaque colour or not painted
// at all (the list's background shows through).
//
// Why not the application style's: Fusion shades the groove with a gradient and outline lines
// the height of the pane, and the raster painter hands every such fill to a pool of threads and
// waits for them. On a busy machine each repaint of the bar (every list rebuild, every scroll
// step) then waits until those threads are scheduled, which freezes the window for tens of
// milliseconds. Here every fill is an opaque rectangle or a knob end a few pixels across, which
// the painter fills in one pass on the calling thread.
//
// Its thickness is the application style's scroll-bar extent. GUI thread.
class FlatScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    struct Look
    {
        QColor knob;
        // Under the pointer or while dragged.
        QColor knobActive;
        // None: the groove is not painted, unless it follows the palette. Colours are used
        // without their alpha.
        std::optional<QColor> groove;
        // The groove is the bar's palette Base at each paint (a list on its own background).
        bool grooveFollowsBase = false;
    };

    static constexpr int kMinimumKnobLength = 24;
    static constexpr int kKnobInset = 2; // between the knob and the bar's long sides

    // The look of lists lying on the window's picture (the navigator, the task outline): no
    // groove, a knob as light as the row tiles, darker under the pointer.
    static Look onWindowPicture();

    explicit FlatScrollBar(Look look, QWidget *parent = nullptr);
    ~FlatScrollBar() override;

    // Makes a new bar the view's vertical one, still wired to the view's own handling of its
    // moves (fetching rows at the end, the row under a pointer that stays while the rows move):
    // the view wired only the bar it was made with.
    static FlatScrollBar *installVertical(QAbstractItemView &view, Look look);
    // The same for a bar made by the caller (a subclass); the view takes it over.
    static FlatScrollBar *installVertical(QAbstractItemView &view, FlatScrollBar *bar);

    // Where `part` of a bar lies when it has no arrows: the groove is the whole bar, the knob as
    // long as the page is to the whole (never shorter than kMinimumKnobLength) moves along all
    // of it, the pages lie on either side; other parts have no room.
    static QRect partRect(const QStyleOptionSlider &bar, QStyle::SubControl part);

    const Look &look() const { return m_look; }
    // The knob's rectangle in the bar, as it is hit (drawn inset by kKnobInset across).
    QRect knobRect() const;

private:
    Look m_look;
    std::unique_ptr<QStyle> m_style;
};

} // namespace velmora
