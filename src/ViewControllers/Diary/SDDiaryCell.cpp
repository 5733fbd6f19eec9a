/*
 * Implements the task block widget. It keeps a logical frame and height beside the widget's
 * geometry. It paints itself as a rounded box with a wrapped, cached title. It turns mouse input
 * into a click, a double click or a move start, handed to the screen's callbacks. The handle
 * buttons are made in the parent on first activation and wired to the pan methods, which resize
 * the block and report begin, change and end to the delegate in that order. Each size change sets
 * the widget from the frame and then re-places the handles, so the handles follow the block's
 * edges.
 */
#include "ViewControllers/Diary/SDDiaryCell.h"

#include "ViewControllers/Diary/DiaryCellDelegate.h"
#include "ViewControllers/Diary/DiaryConstants.h"
#include "ViewControllers/Diary/NSButtonWithImageSpacing.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace velmora {

using namespace DiaryConstants;

// m_height is the frame's height plus one, so a 60-point frame gives a blockHeight of 61. Handles
// need a parent to live in, so a block without a parent never gets them.
SDDiaryCell::SDDiaryCell(const QString &uid, const QString &name, const QColor &color,
    const QColor &textColor, const std::optional<QDateTime> &termBegin, const QRectF &frame,
    bool withHandles, QWidget *parent)
    : QWidget(parent)
    , uid(uid)
    , name(name)
    , backColor(color)
    , textColor(textColor)
    , termBegin(termBegin)
    , m_frame(frame)
    , m_width(frame.width())
    , m_height(frame.height() + 1)
    , m_withHandles(withHandles && parent)
{
    // Translucent, so the area outside the rounded corners shows what lies behind the block.
    setAttribute(Qt::WA_TranslucentBackground);
    setToolTip(name);
    setGeometry(m_frame.toRect());
}

// The handles are children of the parent, not of the block, so the block deletes them itself. If
// the parent already deleted them, QPointer yields null and the deletes do nothing.
SDDiaryCell::~SDDiaryCell()
{
    delete m_upImage.data();
    delete m_downImage.data();
}

NSButtonWithImageSpacing *SDDiaryCell::upImage() const
{
    return m_upImage.data();
}

NSButtonWithImageSpacing *SDDiaryCell::downImage() const
{
    return m_downImage.data();
}

// Runs once: later calls return while the up handle exists. Each handle's callbacks capture
// whether it is the bottom one, so both handles share the same pan methods.
void SDDiaryCell::makeHandles()
{
    if (!m_withHandles || m_upImage)
        return;
    m_upImage = new NSButtonWithImageSpacing(parentWidget());
    m_downImage = new NSButtonWithImageSpacing(parentWidget());
    for (NSButtonWithImageSpacing *handle : { m_upImage.data(), m_downImage.data() }) {
        handle->verticalImagePadding = handleVerticalImagePadding;
        handle->hide();
        const bool bottom = handle == m_downImage;
        handle->onPanBegan = [this, bottom] { panBegan(bottom); };
        handle->onPanChanged = [this, bottom](double distance) { panChanged(bottom, distance); };
        handle->onPanEnded = [this] { panEnded(); };
        handle->onClick = [this] { clickCellView(); };
        handle->onDoubleClick = [this] { openTaskProperty(); };
    }
    placeHandles();
}

// Activation makes the handles first so they can be shown; a block without handles only changes
// its border. Raising keeps the handles above sibling blocks created later.
void SDDiaryCell::setDragIsActive(bool active)
{
    m_active = active;
    if (active)
        makeHandles();
    if (m_upImage && m_downImage) {
        m_upImage->setVisible(active);
        m_downImage->setVisible(active);
        if (active) {
            m_upImage->raise();
            m_downImage->raise();
        }
    }
    update();
    // Only activation is reported from here; callers such as clickCellView report deactivation
    // themselves.
    if (active && delegate)
        delegate->diaryCellDidClicked(*this);
}

void SDDiaryCell::outsideClickEvent()
{
    if (m_active)
        setDragIsActive(false);
}

void SDDiaryCell::setBlockWidth(double width)
{
    m_width = width;
    m_frame.setWidth(width);
    setGeometry(m_frame.toRect());
    placeHandles();
}

// The widget gets the height minus one, never below zero. With keepBottom the frame's top moves
// instead: a bottom of 600 and a height of 91 give a frame from 510 to 600, and topEdge 509.
void SDDiaryCell::setBlockHeight(double height, bool keepBottom)
{
    m_height = height;
    const double frameHeight = std::max(0.0, height - 1);
    if (keepBottom) {
        const double bottom = m_frame.bottom();
        m_frame.setTop(bottom - frameHeight);
    } else {
        m_frame.setHeight(frameHeight);
    }
    setGeometry(m_frame.toRect());
    placeHandles();
}

// Derived from the bottom and the logical height, so it lies one point above the frame's top.
double SDDiaryCell::topEdge() const
{
    return m_frame.bottom() - m_height;
}

double SDDiaryCell::bottomEdge() const
{
    return m_frame.bottom();
}

// Each handle is centred on its edge: half of handleHeight above it and half below, across the
// frame's width.
void SDDiaryCell::placeHandles()
{
    if (!m_upImage || !m_downImage)
        return;
    const double half = handleHeight / 2;
    m_upImage->setGeometry(
        QRectF(m_frame.left(), topEdge() - half, m_frame.width(), handleHeight).toRect());
    m_downImage->setGeometry(
        QRectF(m_frame.left(), bottomEdge() - half, m_frame.width(), handleHeight).toRect());
}

void SDDiaryCell::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // The layout moves blocks through setGeometry; keep the logical frame with it.
    if (geometry() != m_frame.toRect()) {
        m_frame.moveTopLeft(QPointF(pos()));
        placeHandles();
    }
}

void SDDiaryCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeHandles();
}

// Toggles first and then reports, so the delegate sees the new state, including a deactivation.
void SDDiaryCell::clickCellView()
{
    setDragIsActive(!m_active);
    if (delegate)
        delegate->diaryCellDidClicked(*this);
}

void SDDiaryCell::openTaskProperty()
{
    setDragIsActive(true);
    if (delegate)
        delegate->diaryCellDidClicked(*this);
    if (onOpen)
        onOpen(*this);
}

// Stores the height at the press, because every pan change is measured from it, not from the
// previous step.
void SDDiaryCell::panBegan(bool bottom)
{
    m_stretching = true;
    m_bottomStretch = bottom;
    m_heightAtPress = m_height;
    raise();
    if (m_upImage && m_downImage) {
        m_upImage->raise();
        m_downImage->raise();
    }
    if (delegate)
        delegate->diaryCellBeginDragging(*this);
}

void SDDiaryCell::panChanged(bool bottom, double distance)
{
    if (!m_stretching)
        return;
    // The top handle lengthens the block when it goes up, the bottom one when it goes down.
    const double wanted = bottom ? m_heightAtPress + distance : m_heightAtPress - distance;
    // Clamped at minimumBlockHeight. Example: a height of 60 at the press and the bottom handle
    // dragged 25 down gives 85. The top handle dragged 45 down asks for 15 and gets the minimum,
    // with its bottom edge fixed.
    setBlockHeight(std::max(minimumBlockHeight, wanted), !bottom);
    if (delegate)
        delegate->diaryCellWillDragging(*this);
}

void SDDiaryCell::panEnded()
{
    if (!m_stretching)
        return;
    // The delegate tells the edges apart while the bottom mark is still set.
    if (delegate)
        delegate->diaryCellEndDragging(*this);
    m_stretching = false;
    m_bottomStretch = false;
}

void SDDiaryCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const double border = m_active ? activeBlockBorderWidth : blockBorderWidth;
    if (width() < 2 * blockCornerRadius) {
        // A sliver of a crowded hour: too narrow for its corners to round or a title to show.
        // Hundreds of them share a screen, so each is two plain fills.
        painter.fillRect(rect(), m_active ? currentTimeColor() : blockBorderColor());
        const int inner = int(border);
        if (width() > 2 * inner && height() > 2 * inner)
            painter.fillRect(rect().adjusted(inner, inner, -inner, -inner), backColor);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the pen width so that the whole stroke lies inside the widget.
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.setPen(QPen(m_active ? currentTimeColor() : blockBorderColor(), border));
    painter.setBrush(backColor);
    painter.drawRoundedRect(box, blockCornerRadius, blockCornerRadius);

    const QRectF textArea = QRectF(rect()).adjusted(
        blockTitleInsetX, blockTitleInsetY, -blockTitleInsetX, -blockTitleInsetY);
    // A block smaller than its title insets shows only its box.
    if (textArea.width() <= 0 || textArea.height() <= 0)
        return;
    painter.setPen(textColor);
    painter.setClipRect(textArea);
    const QFontMetricsF metrics(font());
    double y = textArea.top() + metrics.ascent();
    // Lines are placed by baseline, one line spacing apart; the clip cuts off any part of a line
    // below the text area.
    for (const QString &line : laidOutTitle(textArea.size())) {
        painter.drawText(QPointF(textArea.left(), y), line);
        y += metrics.lineSpacing();
    }
}

// The cache is keyed on the text area's size and the font; the name is const, so it needs no key.
const QStringList &SDDiaryCell::laidOutTitle(QSizeF size)
{
    if (!m_titleLaidOut || m_titleSize != size || m_titleFont != font()) {
        m_titleLines = titleLines(name, font(), size);
        m_titleSize = size;
        m_titleFont = font();
        m_titleLaidOut = true;
    }
    return m_titleLines;
}

// The line count is the number of whole line spacings that fit, at least one: 40 points of height
// with a spacing of 14 gives 2. A single word wider than the area sends the whole title to one
// elided line.
QStringList SDDiaryCell::titleLines(const QString &name, const QFont &font, QSizeF size)
{
    const QFontMetricsF metrics(font);
    const double width = size.width();
    const int lines = std::max(1, int(std::floor(size.height() / metrics.lineSpacing())));
    const QString title = name.simplified();
    bool wordsFit = true;
    for (const QString &word : title.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        wordsFit = wordsFit && metrics.horizontalAdvance(word) <= width;
    if (lines == 1 || !wordsFit)
        return { metrics.elidedText(title, Qt::ElideRight, width) };

    QStringList out;
    QTextLayout layout(title, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // Only the last allowed line that still leaves text over is elided, and it takes the rest
        // of the title from its start. Earlier lines end where the layout wrapped and are trimmed
        // of the space kept there.
        const bool last = i == lines - 1 && line.textStart() + line.textLength() < title.size();
        out << (last ? metrics.elidedText(title.mid(line.textStart()), Qt::ElideRight, width)
                     : title.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return out;
}

// Other buttons are ignored so they pass on to the parent. The press point is kept for the drag
// threshold and for a click on release.
void SDDiaryCell::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressPosition = event->position().toPoint();
    m_moveStarted = false;
    event->accept();
}

void SDDiaryCell::mouseMoveEvent(QMouseEvent *event)
{
    // Fires once per press: the press point is cleared here, so the release after a move is not
    // taken as a click.
    if (!m_pressPosition || m_moveStarted || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - *m_pressPosition).manhattanLength()
        < QApplication::startDragDistance())
        return;
    m_moveStarted = true;
    const QPoint press = *m_pressPosition;
    m_pressPosition.reset();
    if (onStartMove)
        onStartMove(*this, press);
}

// A release with no stored press does nothing; this covers releases after a move started or after
// a double click.
void SDDiaryCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressPosition)
        return;
    m_pressPosition.reset();
    if (!m_moveStarted)
        clickCellView();
}

// Clearing the press keeps the release that follows the double click from toggling the block back.
void SDDiaryCell::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressPosition.reset();
    openTaskProperty();
}

} // namespace velmora
