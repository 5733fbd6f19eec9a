/*
 * Each cell keeps two looks, normal and selected, each made of a background, a font and a text
 * colour. applyLook pushes the one that m_isSelected picks into the MSDCustomButton base. The
 * setters re-apply only when they change the look now shown; a change to the other look waits
 * until setIsSelected switches to it. paintEvent draws the base button and then, when the dot is
 * on, a small dot in the current text colour. A drag carrying text shows the selected look for as
 * long as it hovers. Leaving or dropping restores the earlier state, and a drop hands the text to
 * onDrop.
 */
#include "Controls/Calendar/SDDayButton.h"

#include "Controls/Palette.h"
#include "Controls/VelmoraStyle.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>

namespace velmora {

namespace {

// The pixel size is truncated to an int, so 18.0 gives 18.
QFont dayButtonFont(qreal pixels, bool bold)
{
    QFont font = VelmoraStyle::interfaceFont();
    font.setPixelSize(int(pixels));
    font.setBold(bold);
    return font;
}

} // namespace

SDDayButton::SDDayButton(QWidget *parent)
    : MSDCustomButton(QString(), parent)
    , m_normalFont(dayButtonFont(DEFAULT_SIZE_FONT, false))
    , m_normalFontColor(QApplication::palette().color(QPalette::WindowText))
    , m_selectedBackgroundColor(Palette::selectedBackgroundCalendar())
    , m_selectedFont(dayButtonFont(DEFAULT_SIZE_FONT, true))
{
    // The cell takes no animation and no keyboard focus. The closing applyLook makes the base show
    // the normal look from the start, before any fill.
    setCornerRadius(8);
    // The look is set all at once by the calendar's fill; nothing fades between fills.
    setOffAnimationDuration(0);
    setOnAnimationDuration(0);
    setAcceptDrops(true);
    setFocusPolicy(Qt::NoFocus);
    applyLook();
}

void SDDayButton::setNormalBackgroundColor(const QColor &color)
{
    m_normalBackgroundColor = color;
    if (!m_isSelected)
        applyLook();
}

void SDDayButton::setNormalFont(const QFont &font)
{
    m_normalFont = font;
    if (!m_isSelected)
        applyLook();
}

void SDDayButton::setNormalFontColor(const QColor &color)
{
    m_normalFontColor = color;
    if (!m_isSelected)
        applyLook();
}

void SDDayButton::setSelectedBackgroundColor(const QColor &color)
{
    m_selectedBackgroundColor = color;
    if (m_isSelected)
        applyLook();
}

void SDDayButton::setSelectedFont(const QFont &font)
{
    m_selectedFont = font;
    if (m_isSelected)
        applyLook();
}

void SDDayButton::setSelectedFontColor(const QColor &color)
{
    m_selectedFontColor = color;
    if (m_isSelected)
        applyLook();
}

void SDDayButton::setBackgroundColor(const QColor &backgroundColor)
{
    // The colour is kept for backgroundColorForState and is also given to the base as its active
    // colour.
    m_pressColor = backgroundColor;
    setActiveButtonColor(backgroundColor);
}

void SDDayButton::setIsShowPoint(bool show)
{
    // An unchanged value returns early and skips a repaint.
    if (show == m_isShowPoint)
        return;
    m_isShowPoint = show;
    update();
}

void SDDayButton::setDay(std::optional<int> day)
{
    m_day = day;
    // A day of none keeps whatever text the cell showed before.
    if (day)
        setText(QString::number(*day));
}

void SDDayButton::setIsSelected(bool selected)
{
    // This re-applies the look even when the value is unchanged; the drag handlers rely on it to
    // restore a look.
    m_isSelected = selected;
    applyLook();
}

void SDDayButton::setDayBorder(std::optional<QColor> color)
{
    m_hasBorder = color.has_value();
    // A colour gives a 2-pixel border and none gives width 0; the optional colour is passed on as
    // it is.
    setBorderWidth(m_hasBorder ? 2 : 0);
    setBorderColor(color);
}

void SDDayButton::applyLook()
{
    setButtonColor(m_isSelected ? m_selectedBackgroundColor : m_normalBackgroundColor);
    setTextColor(m_isSelected ? m_selectedFontColor : m_normalFontColor);
    setFont(m_isSelected ? m_selectedFont : m_normalFont);
    update();
}

QRectF SDDayButton::pointFrame() const
{
    // The dot is SIZE_POINT square, centred across the cell, with its centre 2 pixels above seven
    // eighths of the height. For a 35×35 cell it spans x 15.5 to 19.5 and y 26.625 to 30.625.
    return QRectF(width() / 2.0 - SIZE_POINT / 2, 0.875 * height() - SIZE_POINT / 2 - 2,
        SIZE_POINT, SIZE_POINT);
}

QColor SDDayButton::pointColor() const
{
    return m_isSelected ? m_selectedFontColor : m_normalFontColor;
}

void SDDayButton::paintEvent(QPaintEvent *event)
{
    MSDCustomButton::paintEvent(event);
    if (!m_isShowPoint)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pointColor());
    painter.drawEllipse(pointFrame());
}

void SDDayButton::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag without text is ignored, so the cell is no target for it.
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // The earlier selection is saved before the hover look replaces it, so that leave and drop can
    // put it back.
    m_selectedBeforeDrag = m_isSelected;
    setIsSelected(true);
    m_lastDragginDay = this;
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void SDDayButton::dragLeaveEvent(QDragLeaveEvent *event)
{
    // The hover look goes; a day that was marked before stays marked.
    setIsSelected(m_selectedBeforeDrag);
    event->accept();
}

void SDDayButton::dropEvent(QDropEvent *event)
{
    // The look is restored first, whether the drop is then taken or refused.
    setIsSelected(m_selectedBeforeDrag);
    // A cell the calendar has not filled names no day: nothing can be moved onto it.
    if (!m_lastDragginDay || !m_date.isValid() || !onDrop) {
        event->ignore();
        return;
    }
    const QString text = event->mimeData()->text();
    // Empty text is accepted without asking onDrop; otherwise the handler's answer decides between
    // accept and ignore.
    if (text.isEmpty() || onDrop(*this, text)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace velmora
