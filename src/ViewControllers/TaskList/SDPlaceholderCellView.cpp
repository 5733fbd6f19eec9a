/*
 * Paints the card an empty list shows: a rounded, mostly opaque white card centred across the
 * widget, holding an optional picture, a wrapped bold title and one ticked line per item.
 * reloadPlaceholder stores the texts and asks for a repaint. paintEvent measures the title first,
 * so the card's height fits its content before anything is drawn.
 */
#include "ViewControllers/TaskList/SDPlaceholderCellView.h"

#include "ViewControllers/TaskList/TaskListConstants.h"
#include "ViewControllers/TaskList/TaskListIcons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

namespace {

constexpr qreal kPicture = 96;
constexpr qreal kCardWidth = 360;
constexpr qreal kLineHeight = 26;
constexpr qreal kTick = 14;

} // namespace

SDPlaceholderCellView::SDPlaceholderCellView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("v_placeholder"));
    // Clicks pass through to the outline beneath the card.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SDPlaceholderCellView::reloadPlaceholder(
    const QString &image, const QString &title, const QStringList &items)
{
    m_image = image;
    m_title = title;
    m_items = items;
    update();
}

void SDPlaceholderCellView::paintEvent(QPaintEvent *)
{
    // A list kind without hints of its own shows an empty pane rather than an empty card.
    if (m_image.isEmpty() && m_title.isEmpty() && m_items.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The card is at most 360 wide and keeps 20 on each side, e.g. a widget 300 wide gives 260.
    const qreal width = std::min<qreal>(kCardWidth, this->width() - 40);
    QFont titleFont;
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    QFont lineFont;
    lineFont.setPixelSize(14);
    const QFontMetricsF titleMetrics(titleFont);
    const QRectF titleBox = titleMetrics.boundingRect(
        QRectF(0, 0, width - 40, 1000), Qt::TextWordWrap | Qt::AlignHCenter, m_title);
    // The picture's 96 is counted even without an image; a 24-high title with two items gives
    // 24+96+16+24+14+52+20 = 246.
    const qreal cardHeight
        = 24 + kPicture + 16 + titleBox.height() + 14 + kLineHeight * m_items.size() + 20;
    // The card sits a third of the free height down, never above 24; a widget 600 high with a 246
    // card gives 118.
    const QRectF card((this->width() - width) / 2, std::max<qreal>(24, (height() - cardHeight) / 3),
        width, cardHeight);
    QPainterPath shape;
    shape.addRoundedRect(card, 12, 12);
    p.fillPath(shape, QColor(255, 255, 255, 235));

    if (!m_image.isEmpty())
        TaskListIcons::paint(p, m_image,
            QRectF(card.center().x() - kPicture / 2, card.top() + 24, kPicture, kPicture),
            QColor(0xF5, 0xB4, 0x49));
    // Steps past the top margin, the picture and its gap, matching the height sum above.
    qreal y = card.top() + 24 + kPicture + 16;
    p.setFont(titleFont);
    p.setPen(QColor(0x1F, 0x1F, 0x24));
    p.drawText(QRectF(card.left() + 20, y, card.width() - 40, titleBox.height()),
        Qt::TextWordWrap | Qt::AlignHCenter, m_title);
    y += titleBox.height() + 14;
    p.setFont(lineFont);
    for (const QString &line : m_items) {
        const QRectF row(card.left() + 24, y, card.width() - 48, kLineHeight);
        TaskListIcons::paint(p, QStringLiteral("greenTick"),
            QRectF(row.left(), row.center().y() - kTick / 2, kTick, kTick),
            TaskListConstants::placeholderTick());
        p.setPen(QColor(0x55, 0x57, 0x63));
        const QRectF text(row.left() + kTick + 8, row.top(), row.width() - kTick - 8, row.height());
        // Each line is elided so it stays in its single 26-high row.
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(lineFont).elidedText(line, Qt::ElideRight, text.width()));
        y += kLineHeight;
    }
}

} // namespace velmora
