#include "ViewControllers/Boards/RoundedTile.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// The corner piece's side: the radius and the border fit in it with a pixel to spare.
int tileCornerSide(const RoundedTile::Look &look)
{
    return std::max(look.radius, 0) + std::max(look.borderWidth, 0) + 1;
}

// What the pieces of one look are kept by: compared as numbers, since every card of every
// paint asks (a key text formatted per card cost more than copying its pieces).
struct RoundedTileKey
{
    QRgb fill;
    QRgb border;
    int borderWidth;
    int radius;
    qreal inset;
    qreal ratio;
    bool operator==(const RoundedTileKey &other) const
    {
        return fill == other.fill && border == other.border && borderWidth == other.borderWidth
            && radius == other.radius && inset == other.inset && ratio == other.ratio;
    }
};

size_t qHash(const RoundedTileKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.fill, key.border, key.borderWidth, key.radius, key.inset, key.ratio);
}

// A square of (2 × side + 1) logical pixels painted as the whole tile would be: its corners are
// the tile's corners, its middle row and column its edges and inside.
QPixmap tilePieces(const RoundedTile::Look &look, qreal ratio)
{
    static QHash<RoundedTileKey, QPixmap> cache;
    const RoundedTileKey key { look.fill.rgba(), look.border.rgba(), look.borderWidth, look.radius,
        look.inset, ratio };
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    const int side = 2 * tileCornerSide(look) + 1;
    QPixmap pieces(QSize(side, side) * ratio);
    pieces.setDevicePixelRatio(ratio);
    pieces.fill(Qt::transparent);
    QPainter p(&pieces);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, side, side).adjusted(look.inset, look.inset, -look.inset,
                            -look.inset),
        look.radius, look.radius);
    p.fillPath(tile, look.fill);
    if (look.borderWidth > 0 && look.border.alpha() > 0) {
        p.setPen(QPen(look.border, look.borderWidth));
        p.drawPath(tile);
    }
    p.end();
    // A handful of looks (a card, a selected card, the stage colours): never many.
    if (cache.size() > 256)
        cache.clear();
    cache.insert(key, pieces);
    return pieces;
}

} // namespace

void RoundedTile::paint(QPainter &painter, const QRect &rect, const Look &look)
{
    if (rect.isEmpty())
        return;
    const int corner = tileCornerSide(look);
    if (rect.width() < 2 * corner + 1 || rect.height() < 2 * corner + 1) {
        // Too small to cut in nine: drawn as a path.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect).adjusted(look.inset, look.inset, -look.inset, -look.inset),
            look.radius, look.radius);
        painter.fillPath(tile, look.fill);
        if (look.borderWidth > 0 && look.border.alpha() > 0) {
            painter.setPen(QPen(look.border, look.borderWidth));
            painter.drawPath(tile);
        }
        painter.restore();
        return;
    }
    const QPixmap pieces
        = tilePieces(look, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    painter.save();
    // Plain copies: the pieces carry their own antialiasing.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const int c = corner;
    const int x = rect.left();
    const int y = rect.top();
    const int w = rect.width();
    const int h = rect.height();
    const int s = 2 * c + 1; // the pieces' side
    const int midW = w - 2 * c;
    const int midH = h - 2 * c;
    // Corners.
    painter.drawPixmap(QRectF(x, y, c, c), pieces, QRectF(0, 0, c, c));
    painter.drawPixmap(QRectF(x + w - c, y, c, c), pieces, QRectF(s - c, 0, c, c));
    painter.drawPixmap(QRectF(x, y + h - c, c, c), pieces, QRectF(0, s - c, c, c));
    painter.drawPixmap(QRectF(x + w - c, y + h - c, c, c), pieces, QRectF(s - c, s - c, c, c));
    // Edges: the pieces' middle column and row, stretched.
    painter.drawPixmap(QRectF(x + c, y, midW, c), pieces, QRectF(c, 0, 1, c));
    painter.drawPixmap(QRectF(x + c, y + h - c, midW, c), pieces, QRectF(c, s - c, 1, c));
    painter.drawPixmap(QRectF(x, y + c, c, midH), pieces, QRectF(0, c, c, 1));
    painter.drawPixmap(QRectF(x + w - c, y + c, c, midH), pieces, QRectF(s - c, c, c, 1));
    // Inside.
    painter.fillRect(QRect(x + c, y + c, midW, midH), look.fill);
    painter.restore();
}

} // namespace velmora
