/*
 * Builds the row's child widgets once, with the optional ones hidden, and places them by fixed
 * geometry in layoutParts, which runs again on every resize and every change of the title offset.
 * The hover look tints the title and icon with hoverColor only while showsHover holds: chip strip
 * hidden, text field hidden and isEnable set. mouseEntered keeps the icon it tints in m_saveImage
 * so mouseExited can put it back, and m_titleColor holds the resting title colour. A left-button
 * release inside the row emits clicked. setItemsCollection rebuilds the chip views from scratch
 * and hands each one the row's current delegate.
 */
#include "Controls/SDMenuRowView.h"

#include "Controls/FlowLayout.h"
#include "Controls/MSDCustomTextField.h"
#include "Controls/MSDMenuContainer.h"
#include "Controls/MSDMenuItemCollectionViewItem.h"
#include "Core/Utils/ColorUtils.h"
#include "Core/Utils/ImageUtils.h"

#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace velmora {

namespace {
// The title line is 26 high, so the 16-point icon is centred in it at y = (26 - 16) / 2 = 5; the
// chip strip and the text field area both start below this line.
constexpr int titleLineHeight = 26;
constexpr int imageSide = 16;
constexpr int sideInset = 10;
constexpr int textFieldAreaHeight = 30;
} // namespace

SDMenuRowView::SDMenuRowView(QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
    , m_image(new QLabel(this))
    , m_separator(new QFrame(this))
    , m_attach(new QWidget(this))
    , m_chipLayout(new FlowLayout(m_attach))
    , m_textFieldArea(new QWidget(this))
    , m_textField(new MSDCustomTextField(QString(), m_textFieldArea))
{
    // Titles come from records and the server: never read as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_image->setScaledContents(true);
    m_image->setAlignment(Qt::AlignCenter);
    m_separator->setFrameShape(QFrame::NoFrame);
    m_separator->setAutoFillBackground(true);
    QPalette line = m_separator->palette();
    line.setColor(QPalette::Window, QColor(0xD8, 0xD8, 0xD8));
    m_separator->setPalette(line);
    // These parts start hidden, and their hidden state also decides hover: showsHover needs both
    // the strip and the text field area hidden.
    m_separator->hide();
    m_attach->hide();

    m_textFieldArea->setObjectName(QStringLiteral("textFieldArea"));
    m_textFieldArea->setAttribute(Qt::WA_StyledBackground);
    m_textFieldArea->setStyleSheet(QStringLiteral(
        "#textFieldArea { border: none; border-radius: 6px; background: rgba(242, 242, 242, 0.7); }"));
    m_textField->setFrame(false);
    m_textField->setStyleSheet(QStringLiteral("background: transparent;"));
    m_textFieldArea->hide();
    setMouseTracking(true);
}

QColor SDMenuRowView::hoverColor()
{
    return QColor::fromRgbF(245.0f / 255.0f, 0.704f, 73.0f / 255.0f);
}

QImage SDMenuRowView::checkBoxImage(bool checked)
{
    // A 32×32 image at device pixel ratio 2 is 16×16 logical, which matches imageSide; the drawing
    // coordinates below are logical.
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The margins work out as 1.5 + 13 + 1.5 = 16, so the box sits centred in the 16-point canvas.
    const QRectF box(1.5, 1.5, 13, 13);
    if (checked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ColorUtils::customOrange());
        painter.drawRoundedRect(box, 3, 3);
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 10.5), QPointF(11.5, 5)}));
    } else {
        painter.setPen(QPen(QColor(0x9A, 0x9A, 0x9A), 1));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(box, 3, 3);
    }
    return image;
}

void SDMenuRowView::setLeftTitle(int left)
{
    m_leftTitle = left;
    // The geometry is applied again at once, so the new offset shows without waiting for a resize.
    layoutParts();
}

void SDMenuRowView::setItemsCollection(const QList<itemCollection> &chips, int spacing)
{
    m_chips = chips;
    // The old chip views and their layout items are deleted before the new ones are made, so
    // repeated calls never pile up widgets; an empty list leaves the strip empty.
    while (QLayoutItem *item = m_chipLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_chipLayout->setSpacing(spacing);
    for (const itemCollection &chip : chips) {
        auto *view = new MSDMenuItemCollectionViewItem(m_attach);
        // Each chip gets the delegate as it is at this moment; a delegate set later reaches only
        // chips built by the next call.
        view->setChip(chip, delegate);
        m_chipLayout->addWidget(view);
    }
}

void SDMenuRowView::setImage(const QImage &image)
{
    showImage(image);
}

void SDMenuRowView::setTitleColor(const QColor &color)
{
    m_titleColor = color;
    // The colour is stored first so mouseExited can restore it, and it is applied at once, even
    // while the row shows the hover look.
    applyTitleColor(color);
}

void SDMenuRowView::applyTitleColor(const QColor &color)
{
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, color);
    m_title->setPalette(palette);
}

void SDMenuRowView::showImage(const QImage &image)
{
    m_shownImage = image;
    m_image->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}

bool SDMenuRowView::showsHover() const
{
    // Disabled rows, and rows showing chips or a text field, never take the hover look.
    return m_attach->isHidden() && isEnable && m_textFieldArea->isHidden();
}

void SDMenuRowView::mouseEntered()
{
    if (!showsHover())
        return;
    applyTitleColor(hoverColor());
    // The image shown before tinting is kept so mouseExited can put it back; a null icon stays
    // null.
    m_saveImage = m_shownImage;
    showImage(m_shownImage.isNull() ? QImage()
                                    : ImageUtils::replaceMaskWithColor(m_shownImage, hoverColor()));
}

void SDMenuRowView::mouseExited()
{
    if (!showsHover())
        return;
    applyTitleColor(m_titleColor);
    showImage(m_saveImage.value_or(QImage()));
}

void SDMenuRowView::refreshHover()
{
    mouseExited();
    // The re-entry check waits 10 ms, so the hover look returns only if the mouse is still over
    // the row then. The timer is tied to the row, so it does not fire after the row is destroyed.
    QTimer::singleShot(10, this, [this] {
        if (underMouse())
            mouseEntered();
    });
}

void SDMenuRowView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    mouseEntered();
}

void SDMenuRowView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    mouseExited();
}

void SDMenuRowView::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // A press that is dragged off the row and released outside does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

int SDMenuRowView::widthShowingFieldText(const QString &text) const
{
    // The field's own margins, the area's 6 on each side, the row's insets and the cursor.
    const qreal field = m_textField->fontMetrics().horizontalAdvance(text)
        + m_textField->insets().width() + 1;
    // Example: text 80 wide with field insets 4 wide gives 80 + 4 + 1 = 85, then 85 + 12 + 2 × 10
    // = 117.
    return int(std::ceil(field)) + 12 + 2 * sideInset;
}

void SDMenuRowView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void SDMenuRowView::layoutParts()
{
    const int w = width();
    // The title starts at m_leftTitle and stops 8 short of the right edge. Every width is clamped
    // at 0, so a very narrow row never gets a negative size.
    m_title->setGeometry(m_leftTitle, 0, std::max(0, w - m_leftTitle - 8), titleLineHeight);
    m_image->setGeometry(8, (titleLineHeight - imageSide) / 2, imageSide, imageSide);
    m_separator->setGeometry(sideInset, 2, std::max(0, w - 2 * sideInset), 1);
    // The chip strip fills the row below the title line and leaves 4 at the bottom; the text field
    // area sits in the same place with a fixed height of 30.
    m_attach->setGeometry(sideInset, titleLineHeight, std::max(0, w - 2 * sideInset),
        std::max(0, height() - titleLineHeight - 4));
    m_textFieldArea->setGeometry(sideInset, titleLineHeight, std::max(0, w - 2 * sideInset),
        textFieldAreaHeight);
    // Inside its area the field is inset 6 across and 4 down, so it is 30 - 8 = 22 high.
    m_textField->setGeometry(6, 4, std::max(0, m_textFieldArea->width() - 12),
        textFieldAreaHeight - 8);
}

} // namespace velmora
