#pragma once

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <optional>

class QPainter;

namespace velmora {

// The row view of the task list: rows are drawn as rounded tiles instead of a full-width
// selection band. The tile is the row inset by 3 points across and 1 down, moved right (and
// narrowed) by levelIndentation, then narrowed and lowered by the member's reduction; its corners
// have radius 7. A selected tile is outlined in strokeColor; with selectedBgColor set, tiles are
// filled (white, or that colour when selected) and never outlined. A transparent row draws
// nothing. Buttons placed directly on a task-list row are shown icon-only, 22 points wide.
//
// The other row views (pick lists, menus, the navigator) are subclasses differing only in a few
// constants (Traits). GUI thread only.
class SDTableRowView : public QWidget
{
    Q_OBJECT

public:
    // How one row's tile is drawn. The row widgets and the item delegates of long lists (the
    // navigator, the task outline, the board's card lists) draw through drawTile() with this, so
    // a row looks the same whether it is a widget or painted by a delegate.
    struct TileLook
    {
        qreal levelIndentation = 0;
        QColor bgColor;
        QColor strokeColor;
        bool selected = false;
        bool isTransparent = false;
        std::optional<QColor> selectedBgColor;
        // The selected tile is outlined (the navigator: only while something is dragged).
        bool outlineWhenSelected = true;
        bool inheritedDrawingFirst = true; // the selection underlay is drawn first
        QSizeF drawReduction{4, 4};
        QSizeF selectionReduction{4, 4};
        qreal outlineWidth = 4;
    };

    // Draws the tile (and the selection underlay) of a row whose bounds are `rowBounds`. The
    // painter's state is saved and restored.
    static void drawTile(QPainter &painter, const QRectF &rowBounds, const TileLook &look);

    // The look of the navigator's rows, for delegates: a white tile with the row's full inset,
    // outlined 2 points wide when selected while `outline` holds.
    static TileLook navigatorLook(bool selected, bool outline);

    explicit SDTableRowView(QWidget *parent = nullptr);

    qreal levelIndentation = 0;
    QColor strokeColor;
    bool isTransparent = false;
    std::optional<QColor> selectedBgColor;
    // Kept for the owner; drawing does not read it.
    bool collapsed = false;

    QColor bgColor() const { return m_bgColor; }
    void setBgColor(const QColor &color);

    // The table's selection of this row.
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // Where the tile and the selection underlay are drawn, for this row's size.
    QRectF tileRect() const;
    QRectF selectionRect() const;

    // The tile for a row's bounds, indentation and size reduction.
    static QRectF tileRect(const QRectF &bounds, qreal indentation, QSizeF reduction);

protected:
    struct Traits
    {
        bool inheritedDrawingFirst = true; // the selection underlay is drawn first
        bool clipsToBounds = false;
        QSizeF drawReduction{4, 4};
        QSizeF selectionReduction{4, 4};
        qreal outlineWidth = 4;
        bool adjustsButtons = true;
    };
    SDTableRowView(const Traits &traits, const QColor &bgColor, QWidget *parent);

    // Whether a selected tile is outlined now (the navigator: only while something is dragged).
    virtual bool outlineWhenSelected() const { return true; }

    void paintEvent(QPaintEvent *event) override;
    void childEvent(QChildEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void adjustButtons();
    TileLook look() const;

    Traits m_traits;
    QColor m_bgColor;
    bool m_selected = false;
};

} // namespace velmora
