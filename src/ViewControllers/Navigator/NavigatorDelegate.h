#pragma once

#include <QRect>
#include <QStyledItemDelegate>

#include <optional>
#include <utility>

namespace velmora {

// Paints every header and item row of the navigator (the calendar and the banner rows are
// widgets of their own): the row's white tile (outlined while a project or card drag hovers
// it), the orange selection, the picture, the title (bold while unread), the counter box of a
// one-row section's header, the counter of an item row, the collapse arrow and, on the selected
// item row, the settings button. The table hit-tests the arrow and the button with layout().
//
// Thread: GUI thread.
class NavigatorDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // Where the parts of one row go, in the row's coordinates (what paint() draws and the
    // clicks are tested against).
    struct Layout
    {
        QRect icon;
        QRect title;
        QRect counter; // the box of a header, the text of an item row; empty: none
        std::optional<QRect> arrow;
        std::optional<QRect> settings;
    };

    explicit NavigatorDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The parts are placed within the row's tile, which lies kTileInset inside the row at
    // either side (the Part's insets count from the tile's edges).
    static constexpr int kTileInset = 3;
    static Layout layout(const QModelIndex &index, const QRect &rowRect);
    // The title as drawn in `width`: in `font`, or smaller (down to a floor) when it would not
    // fit, and cut with an ellipsis only when even that is too wide.
    static std::pair<QFont, QString> fittedTitle(QFont font, const QString &title, int width);
    // The width of an item row's counter text.
    static int counterTextWidth(const QString &counter);

private:
    static Layout layoutInTile(const QModelIndex &index, const QRect &tileRect);
};

} // namespace velmora
