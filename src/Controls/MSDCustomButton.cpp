/*
 * Draws and drives a toggle-style button. A press flips `on` at once, moving out and back in
 * undoes and redoes that flip, and a release inside emits clicked with the final state. Every
 * state change goes through animateColor, which picks the body, border, icon, alternate-icon and
 * glow colours for the new state and fades each Channel from its shown colour to its target with
 * its own QVariantAnimation. positionTitleAndImage places the icon and title frames from the size,
 * font and image position. paintEvent then draws the body, border, glow halo and content from the
 * shown colours.
 */
#include "Controls/MSDCustomButton.h"

#include "Core/Localization/SDLocalization.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace velmora {

namespace {

qreal nearest(qreal value)
{
    return std::round(value); // halves away from zero
}

} // namespace

MSDCustomButton::MSDCustomButton(const QString &titleKey, QWidget *parent)
    : QAbstractButton(parent)
{
    // A key resolved once: a later language change is applied by relaunching.
    if (!titleKey.isEmpty())
        setText(SDLocalization::localizedStringForKey(titleKey));
    setAttribute(Qt::WA_Hover, false);
    // Laid out now so the title frame exists before the first paint; with no image the icon frame
    // is empty.
    positionTitleAndImage();
}

MSDCustomButton::~MSDCustomButton() = default;

void MSDCustomButton::setIsOval(bool oval)
{
    m_isOval = oval;
    // Turning it off keeps the half-height corners until a corner radius is assigned.
    if (oval) {
        // Half the current height: a 30-point-high button gets 15-point corners, which makes its
        // ends round. The value is taken only here, so a later resize keeps the old radius.
        m_bodyCornerRadius = height() / 2.0;
        update();
    }
}

void MSDCustomButton::setMomentary(bool momentary)
{
    m_momentary = momentary;
    // Each setting change re-applies the current state through animateColor; a channel whose
    // target colour is unchanged is left as it is.
    animateColor(m_on);
}

void MSDCustomButton::setGlowRadius(qreal radius)
{
    m_glowRadius = radius;
    animateColor(m_on);
}

void MSDCustomButton::setGlowOpacity(qreal opacity)
{
    m_glowOpacity = opacity;
    animateColor(m_on);
}

void MSDCustomButton::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    // Both radii follow: m_cornerRadius holds the assigned value and m_bodyCornerRadius the
    // painted one, which setIsOval may replace.
    m_bodyCornerRadius = radius;
    update();
}

void MSDCustomButton::setBorderWidth(qreal width)
{
    m_borderWidth = width;
    update();
}

#define VELMORA_BUTTON_COLOR_SETTER(Setter, member, Type)                                          \
    void MSDCustomButton::Setter(const Type &color)                                                \
    {                                                                                              \
        member = color;                                                                            \
        animateColor(m_on);                                                                        \
    }

// Each colour setter stores the colour and re-applies the current state, so the channel that
// colour feeds fades to it, or jumps to it while the button is hidden.
VELMORA_BUTTON_COLOR_SETTER(setBorderColor, m_borderColor, std::optional<QColor>)
VELMORA_BUTTON_COLOR_SETTER(setActiveBorderColor, m_activeBorderColor, std::optional<QColor>)
VELMORA_BUTTON_COLOR_SETTER(setButtonColor, m_buttonColor, QColor)
VELMORA_BUTTON_COLOR_SETTER(setActiveButtonColor, m_activeButtonColor, std::optional<QColor>)
VELMORA_BUTTON_COLOR_SETTER(setIconColor, m_iconColor, QColor)
VELMORA_BUTTON_COLOR_SETTER(setActiveIconColor, m_activeIconColor, QColor)
VELMORA_BUTTON_COLOR_SETTER(setTextColor, m_textColor, QColor)
VELMORA_BUTTON_COLOR_SETTER(setActiveTextColor, m_activeTextColor, std::optional<QColor>)

#undef VELMORA_BUTTON_COLOR_SETTER

void MSDCustomButton::setImage(const QPixmap &image)
{
    m_image = image;
    setupImage();
}

void MSDCustomButton::setAlternateImage(const QPixmap &image)
{
    m_alternateImage = image;
    setupImage();
}

void MSDCustomButton::setImagePosition(ImagePosition position)
{
    m_imagePosition = position;
    positionTitleAndImage();
}

void MSDCustomButton::setupImage()
{
    // The icon frame takes the picture's size in points at the origin, and positionTitleAndImage
    // then moves it. A null image leaves the previous frame size in place.
    if (!m_image.isNull())
        m_iconFrame = QRectF(QPointF(0, 0), m_image.deviceIndependentSize());
    positionTitleAndImage();
}

void MSDCustomButton::setOn(bool on)
{
    // Setting the same state again does nothing, so no animation restarts.
    if (on == m_on)
        return;
    m_on = on;
    animateColor(on);
}

bool MSDCustomButton::isAnimatingColors() const
{
    for (const Channel *channel : {&m_body, &m_border, &m_icon, &m_alternateIcon, &m_glow}) {
        if (channel->animation && channel->animation->state() == QAbstractAnimation::Running)
            return true;
    }
    return false;
}

void MSDCustomButton::animate(Channel &channel, const QColor &color, double seconds)
{
    // The colour being shown or moved to already: nothing to animate.
    if (channel.target == color)
        return;
    channel.target = color;
    // Stopping leaves `shown` at the last animated value, so the new fade starts from wherever the
    // old one stopped.
    if (channel.animation)
        channel.animation->stop();
    // Nobody sees a hidden button fade: its first colours, assigned right after it is made,
    // show at once when it appears.
    if (seconds <= 0 || !isVisible()) {
        channel.shown = color;
        update();
        return;
    }
    if (!channel.animation) {
        // One animation per channel, made on first use and reused after that; its parent is the
        // button.
        channel.animation = new QVariantAnimation(this);
        // The lambda keeps a pointer to a member channel, which lives exactly as long as the
        // button that owns the animation.
        Channel *animated = &channel;
        connect(channel.animation, &QVariantAnimation::valueChanged, this,
            [this, animated](const QVariant &value) {
                animated->shown = value.value<QColor>();
                update();
            });
    }
    channel.animation->setStartValue(channel.shown);
    channel.animation->setEndValue(color);
    // Seconds to milliseconds: 0.25 s gives 250.
    channel.animation->setDuration(static_cast<int>(std::lround(seconds * 1000)));
    channel.animation->start();
}

void MSDCustomButton::removeAnimations()
{
    // The body, its border and the glow jump to their targets; the icons keep running until
    // their next animation replaces the current one.
    for (Channel *channel : {&m_body, &m_border, &m_glow}) {
        // Only an animation that is running or paused is cut short, and its channel jumps to the
        // target so the next fade starts from the finished colour.
        if (channel->animation && channel->animation->state() != QAbstractAnimation::Stopped) {
            channel->animation->stop();
            channel->shown = channel->target;
        }
    }
}

void MSDCustomButton::animateColor(bool on)
{
    removeAnimations();
    const double seconds = on ? m_onAnimationDuration : m_offAnimationDuration;
    // When no active colour is set, the normal colour is used, so the body looks the same in both
    // states.
    animate(m_body, on ? m_activeButtonColor.value_or(m_buttonColor) : m_buttonColor, seconds);
    // With no border colour the border channel is not touched.
    if (m_borderColor) {
        animate(m_border, on ? m_activeBorderColor.value_or(*m_borderColor) : *m_borderColor,
            seconds);
        m_borderApplied = true;
    }
    // The text colour switches at once; it has no channel to fade.
    m_shownText = on ? m_activeTextColor.value_or(m_textColor) : m_textColor;
    // With an alternate image the two pictures cross-fade: while on, the first fades out to
    // transparent and the alternate fades in to the active icon colour, and the reverse happens
    // when off.
    if (!m_alternateImage.isNull()) {
        animate(m_icon, on ? QColor(Qt::transparent) : m_iconColor, seconds);
        animate(m_alternateIcon, on ? m_activeIconColor : QColor(Qt::transparent), seconds);
    } else {
        animate(m_icon, on ? m_activeIconColor : m_iconColor, seconds);
    }
    // The glow appears only while on, in the active icon colour, and only when both its radius and
    // its opacity are positive.
    if (m_glowRadius > 0 && m_glowOpacity > 0)
        animate(m_glow, on ? m_activeIconColor : QColor(Qt::transparent), seconds);
    update();
}

void MSDCustomButton::positionTitleAndImage()
{
    const QSizeF bounds = size();
    const QSizeF icon = m_iconFrame.size();
    const QSizeF title = QFontMetricsF(font()).size(Qt::TextSingleLine, text());
    // A third of the space left after the icon and title: width 100, icon 20 and title 40 give
    // 40/3 = 13.33, rounded to 13.
    const qreal hgap = nearest((bounds.width() - (icon.width() + title.width())) / 3);
    const qreal vgap = nearest((bounds.height() - (icon.height() + title.height())) / 3);
    // Positions not handled below keep the icon at its current origin.
    QPointF iconOrigin = m_iconFrame.topLeft();
    QPointF titleOrigin;
    switch (m_imagePosition) {
    case ImagePosition::ImageLeft:
        iconOrigin = {hgap, nearest((bounds.height() - icon.height()) / 2)};
        // The title sits 6 points in from the right edge, whatever the gap.
        titleOrigin = {bounds.width() - title.width() - 6,
            nearest((bounds.height() - title.height()) / 2)};
        break;
    case ImagePosition::ImageRight:
        layoutImageRight(bounds, icon, title, iconOrigin, titleOrigin);
        break;
    case ImagePosition::ImageBelow:
        // Image below: the icon's bottom is vgap above the bottom edge, and the title is fixed 2
        // points from the top.
        iconOrigin = {nearest((bounds.width() - icon.width()) / 2),
            bounds.height() - vgap - icon.height()};
        titleOrigin = {nearest((bounds.width() - title.width()) / 2), 2};
        break;
    case ImagePosition::ImageAbove:
        iconOrigin = {nearest((bounds.width() - icon.width()) / 2), vgap};
        titleOrigin = {nearest((bounds.width() - title.width()) / 2),
            bounds.height() - title.height()};
        break;
    default:
        titleOrigin = {nearest((bounds.width() - title.width()) / 2),
            nearest((bounds.height() - title.height()) / 2)};
        break;
    }
    m_iconFrame = QRectF(iconOrigin, icon);
    m_titleFrame = QRectF(titleOrigin, title);
    // During painting the frames are recomputed without calling update, which would otherwise
    // queue another paint every time.
    if (!m_painting)
        update();
}

void MSDCustomButton::layoutImageRight(QSizeF bounds, QSizeF icon, QSizeF title,
    QPointF &iconOrigin, QPointF &titleOrigin) const
{
    const qreal hgap = nearest((bounds.width() - (icon.width() + title.width())) / 3);
    iconOrigin = {bounds.width() - icon.width() - hgap,
        nearest((bounds.height() - icon.height()) / 2)};
    // The title is fixed 2 points from the left edge.
    titleOrigin = {2, nearest((bounds.height() - title.height()) / 2)};
}

QSize MSDCustomButton::sizeHint() const
{
    const QSizeF title = QFontMetricsF(font()).size(Qt::TextSingleLine, text());
    const QSizeF icon = m_image.isNull() ? QSizeF() : m_image.deviceIndependentSize();
    // Icon and title side by side, plus 24 points across and 10 down: a 50x16 title with a 20x20
    // icon gives 94x30.
    return QSize(qCeil(title.width() + icon.width()) + 24,
        qCeil(std::max(title.height(), icon.height())) + 10);
}

void MSDCustomButton::paintIcon(QPainter &painter, const QPixmap &image, const QColor &color) const
{
    // A fully transparent colour draws nothing, so a faded-out icon needs no mask.
    if (image.isNull() || color.alpha() == 0)
        return;
    // The picture's shape filled with the colour: its own colours never show.
    QImage mask(image.size(), QImage::Format_ARGB32_Premultiplied);
    // The mask keeps the pixmap's pixel ratio so it is drawn at the same size in points.
    mask.setDevicePixelRatio(image.devicePixelRatio());
    mask.fill(Qt::transparent);
    QPainter maskPainter(&mask);
    maskPainter.drawPixmap(0, 0, image);
    // SourceIn keeps the fill only where the picture has alpha, so the colour takes the picture's
    // shape and edge softness.
    maskPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    maskPainter.fillRect(QRectF(QPointF(0, 0), image.deviceIndependentSize()), color);
    maskPainter.end();
    painter.save();
    painter.setClipRect(m_iconFrame);
    painter.drawImage(m_iconFrame.topLeft(), mask);
    painter.restore();
}

void MSDCustomButton::paintContent(QPainter &painter, const QColor *tint) const
{
    // With a tint, every part takes that colour (this is how the glow halo is drawn); without one,
    // each part uses its own shown colour.
    paintIcon(painter, m_image, tint ? *tint : m_icon.shown);
    if (!m_alternateImage.isNull())
        paintIcon(painter, m_alternateImage, tint ? *tint : m_alternateIcon.shown);
    if (!text().isEmpty()) {
        painter.setPen(tint ? *tint : m_shownText);
        painter.setFont(font());
        painter.drawText(m_titleFrame, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text());
    }
}

void MSDCustomButton::paintEvent(QPaintEvent *)
{
    // The title may have been set since the last layout (setText is not virtual).
    m_painting = true;
    positionTitleAndImage();
    m_painting = false;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // A disabled button is painted at half opacity.
    if (!isEnabled())
        painter.setOpacity(0.5);

    const QRectF bounds = rect();
    if (m_body.shown.alpha() > 0) {
        QPainterPath body;
        body.addRoundedRect(bounds, m_bodyCornerRadius, m_bodyCornerRadius);
        painter.fillPath(body, m_body.shown);
    }
    if (m_borderApplied && m_borderWidth > 0 && m_border.shown.alpha() > 0) {
        // The border lies inside the bounds, as the body's edge.
        const qreal inset = m_borderWidth / 2;
        painter.setPen(QPen(m_border.shown, m_borderWidth));
        painter.setBrush(Qt::NoBrush);
        // The radius shrinks by the inset so the stroke follows the body's curve: radius 8 with
        // width 2 gives 7, and it never goes below zero.
        const qreal radius = std::max<qreal>(0, m_bodyCornerRadius - inset);
        painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), radius, radius);
    }

    if (m_glowRadius > 0 && m_glowOpacity > 0 && m_glow.shown.alpha() > 0) {
        // The glow: the icon and title in the glow colour, spread around their shapes.
        const qreal ratio = devicePixelRatioF();
        // The halo is made in device pixels so it stays sharp on high-density screens.
        QImage halo(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        halo.setDevicePixelRatio(ratio);
        halo.fill(Qt::transparent);
        QPainter haloPainter(&halo);
        haloPainter.setRenderHint(QPainter::Antialiasing);
        paintContent(haloPainter, &m_glow.shown);
        haloPainter.end();
        // Two rings of 12 copies each, every 30 degrees, at half the radius and at the full
        // radius: a radius of 6 puts copies at 3 and 6 points.
        constexpr int steps = 12;
        painter.save();
        // Each copy is faint: with opacity 1 and a fully opaque glow colour, each copy is drawn at
        // 0.35.
        painter.setOpacity(painter.opacity() * m_glowOpacity * m_glow.shown.alphaF() * 0.35);
        for (int ring = 1; ring <= 2; ++ring) {
            const qreal distance = m_glowRadius * ring / 2.0;
            for (int step = 0; step < steps; ++step) {
                const qreal angle = 2 * std::numbers::pi * step / steps;
                painter.drawImage(
                    QPointF(distance * std::cos(angle), distance * std::sin(angle)), halo);
            }
        }
        painter.restore();
    }

    // The content is drawn last, over its own glow.
    paintContent(painter, nullptr);
}

void MSDCustomButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    positionTitleAndImage();
}

void MSDCustomButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // Disabled: clicks fall through to what lies beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled());
        // A press still held when the button is disabled is undone if its flip is still showing,
        // and it ends without a click.
        if (!isEnabled() && m_mouseDown) {
            if (m_pressInside)
                setOn(!m_on);
            m_mouseDown = false;
        }
        update();
    } else if (event->type() == QEvent::FontChange) {
        positionTitleAndImage();
    }
}

void MSDCustomButton::mousePressEvent(QMouseEvent *event)
{
    // An ignored press goes on to the parent widget.
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    m_mouseDown = true;
    m_pressInside = true;
    // The flip shows on press, before any release decides whether there is a click.
    setOn(!m_on);
    event->accept();
}

void MSDCustomButton::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_mouseDown) {
        event->ignore();
        return;
    }
    // The test uses hitButton, so a subclass that narrows the hit area also narrows where a drag
    // keeps the press.
    const bool inside = hitButton(event->position().toPoint());
    if (inside != m_pressInside) {
        // Leaving undoes the press, coming back redoes it.
        m_pressInside = inside;
        setOn(!m_on);
    }
    event->accept();
}

void MSDCustomButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_mouseDown) {
        event->ignore();
        return;
    }
    m_mouseDown = false;
    event->accept();
    // Only a release inside counts as a click: a release outside already had its press undone.
    const bool inside = m_pressInside && hitButton(event->position().toPoint());
    if (!inside) {
        if (m_pressInside)
            setOn(!m_on);
        return;
    }
    // A momentary button flips back, so clicked reports the state from before the press.
    if (m_momentary)
        setOn(!m_on);
    Q_EMIT clicked(m_on);
}

void MSDCustomButton::keyPressEvent(QKeyEvent *event)
{
    // Space acts as a press. Auto-repeat is ignored so holding the key does not toggle again, and
    // a space while the mouse is down goes to the base class.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && isEnabled() && !m_mouseDown) {
        m_mouseDown = true;
        m_pressInside = true;
        setOn(!m_on);
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void MSDCustomButton::keyReleaseEvent(QKeyEvent *event)
{
    // A keyboard release has no position, so every space release that ends a press counts as a
    // click.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && m_mouseDown) {
        m_mouseDown = false;
        if (m_momentary)
            setOn(!m_on);
        event->accept();
        Q_EMIT clicked(m_on);
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

} // namespace velmora
