/*
 * Draws one navigator banner: a wrapped white plain-text label and a small hide button, both
 * children placed by hand over a rounded coloured tile. heightForText measures with the same font
 * and width the label uses, so a row sized from it fits the laid-out label. A left click released
 * inside the cell emits clicked; the button emits hideClicked.
 */
#include "ViewControllers/Navigator/MSDInformationMessageCell.h"

#include "ViewControllers/Navigator/NavigatorConstants.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace velmora {

namespace {

constexpr int kLeft = 12;
constexpr int kTop = 11;
constexpr int kButtonSide = 18;

QFont messageFont(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(13);
    return f;
}

} // namespace

MSDInformationMessageCell::MSDInformationMessageCell(QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_removeButton(new QToolButton(this))
{
    setObjectName(QStringLiteral("MSDInformationMessageCell"));
    setCursor(Qt::PointingHandCursor);
    // Server text: never read as markup or followed as a link by the label itself.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setFont(messageFont(font()));
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Clicks pass through the label to the cell, so mouseReleaseEvent sees them.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(palette);

    m_removeButton->setObjectName(QStringLiteral("removeButton"));
    m_removeButton->setText(QStringLiteral("×"));
    m_removeButton->setAutoRaise(true);
    // The button keeps an arrow cursor, so it does not look like part of the clickable message.
    m_removeButton->setCursor(Qt::ArrowCursor);
    m_removeButton->setStyleSheet(QStringLiteral(
        "QToolButton { color: white; border: none; font-size: 16px; font-weight: bold; }"));
    m_removeButton->resize(kButtonSide, kButtonSide);
    connect(m_removeButton, &QToolButton::clicked, this, &MSDInformationMessageCell::hideClicked);
}

void MSDInformationMessageCell::setText(const QString &text)
{
    m_label->setText(text);
    // The handler ignores its argument, so calling it directly re-places the label at once.
    resizeEvent(nullptr);
}

int MSDInformationMessageCell::heightForText(const QString &text, const QFont &font)
{
    const QFontMetrics metrics(messageFont(font));
    // The very tall rect leaves the height unbounded, so only the wrapped text decides it: a text
    // 34 high gives a row of 56.
    const QRect bounds = metrics.boundingRect(QRect(0, 0, NavigatorConstants::bannerTextWidth, 100000),
        Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    return bounds.height() + NavigatorConstants::bannerExtraHeight;
}

void MSDInformationMessageCell::resizeEvent(QResizeEvent *)
{
    // The label sits 12 from the left and 11 from the top, with 11 left below. qMax keeps the
    // height at zero for rows shorter than 22.
    m_label->setGeometry(kLeft, kTop, NavigatorConstants::bannerTextWidth,
        qMax(0, height() - NavigatorConstants::bannerExtraHeight));
    // The button goes 4 from the right edge and 3 from the top. raise keeps it above the label
    // that overlaps it.
    m_removeButton->move(width() - kButtonSide - 4, 3);
    m_removeButton->raise();
}

void MSDInformationMessageCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    // The tile is inset 3 at the sides and 1 at top and bottom, with corners of radius 7.
    tile.addRoundedRect(QRectF(rect()).adjusted(3, 1, -3, -1), 7, 7);
    painter.setClipRect(rect());
    painter.fillPath(tile, NavigatorConstants::bannerBackground());
}

void MSDInformationMessageCell::mouseReleaseEvent(QMouseEvent *event)
{
    // A press dragged out of the cell before release opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QWidget::mouseReleaseEvent(event);
}

} // namespace velmora
