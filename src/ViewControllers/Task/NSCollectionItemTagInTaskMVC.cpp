/*
 * Paints and drives one property button. sizeFor measures the caption through one shared
 * off-screen field, sizeHint caps that at the width given to setMaximumItemWidth, and configure
 * and setMaximumItemWidth fix the widget to that size. configure also picks the click action (the
 * multi-task one for a selection) and decides whether the remove cross may show; enter and leave
 * events then slide the cross by animating the crossRight property, whose setter moves the cross
 * and repaints. paintEvent and shownCaption both take the caption from captionLayout, so the text
 * reported is the text painted. A left press released inside the button emits clicked only when an
 * action is set.
 */
#include "ViewControllers/Task/NSCollectionItemTagInTaskMVC.h"

#include "Controls/MSDButtonWithUid.h"
#include "Controls/MSDCustomTextField.h"
#include "Controls/Palette.h"
#include "ViewControllers/Task/TaskPanelConstants.h"
#include "ViewControllers/Task/TaskPanelIcons.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

namespace C = TaskPanelConstants;

// The picture's left inset when the caption has room; captionLayout clamps the inset between this
// and kChipIconMinLeft.
constexpr int kChipIconLeft = 9;
constexpr int kChipIconMinLeft = 3; // the picture's left inset while the remove cross shows
constexpr int kIconGap = 5;

// The same font is used to measure a caption in sizeFor and to paint it, so the measured width
// matches the painted one.
QFont chipButtonFont(bool bold)
{
    QFont font;
    font.setPixelSize(C::kButtonFontSize);
    font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    return font;
}

// The one off-screen field captions are measured with, as every button is sized alike.
MSDCustomTextField &chipMeasuringField()
{
    // Created on the first call and kept for the rest of the run; sizeFor sets its font before
    // each measurement, as the bold and normal captions share it.
    static MSDCustomTextField *field = new MSDCustomTextField;
    return *field;
}

// The cross of a removable chip: a small white disc with an ×.
class CrossButton final : public MSDButtonWithUid
{
public:
    using MSDButtonWithUid::MSDButtonWithUid;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in from each edge, so the one-pixel border lies on whole pixels and is not
        // clipped by the widget's edge.
        const QRectF disc = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(Palette::borderTagTaskMVC(), 1));
        p.setBrush(Qt::white);
        p.drawEllipse(disc);
        TaskPanelIcons::paint(p, QStringLiteral("close"), disc.adjusted(2, 2, -2, -2),
            Palette::titleTagTaskMVC());
    }
};

} // namespace

NSCollectionItemTagInTaskMVC::NSCollectionItemTagInTaskMVC(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // The cross starts hidden and parked at the hidden offset; only slideCross shows it.
    m_closeButton = new CrossButton(this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setFixedSize(C::kCrossSize, C::kCrossSize);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_closeButton->hide();
    m_crossRight = C::kCrossHiddenRight;
    // Checked again on click, as configure may have taken the cross away from this button since it
    // was shown.
    connect(m_closeButton, &QPushButton::clicked, this, [this] {
        if (m_merkButtonTargeting)
            Q_EMIT removeClicked(this);
    });
}

NSCollectionItemTagInTaskMVC::~NSCollectionItemTagInTaskMVC() = default;

QSize NSCollectionItemTagInTaskMVC::sizeFor(const TagsItemsTaskMVC &item)
{
    if (item.isIconOnly())
        return QSize(C::kButtonHeight, C::kButtonHeight);
    MSDCustomTextField &field = chipMeasuringField();
    field.setFont(chipButtonFont(item.boldFont));
    // Rounded up before the padding is added, so a caption measured at a fractional width such as
    // 57.3 gets 58 pixels plus the padding and is not elided.
    const qreal width = field.bestwidth(item.caption(), C::kButtonHeight);
    return QSize(int(std::ceil(width)) + C::kButtonCaptionPadding, C::kButtonHeight);
}

void NSCollectionItemTagInTaskMVC::configure(
    const TagsItemsTaskMVCPtr &item, bool multi, const std::optional<QString> &login)
{
    // The action and the cross right are cleared first, so a null item leaves a button that
    // neither runs an action nor shows its cross.
    m_item = item;
    m_action.reset();
    m_merkButtonTargeting = false;
    if (item) {
        m_action = multi ? item->multiTasksSelector : item->selector;
        // Only a button showing a value with a remove action gets a cross; a shared-access chip
        // gets it only when its uid equals the signed-in login.
        if (item->removeSelector && item->boldFont) {
            if (*item->removeSelector == TaskPanelAction::sharedRemove)
                m_merkButtonTargeting = item->uid == login;
            else
                m_merkButtonTargeting = true;
            m_closeButton->uid = item->uid;
        }
        setToolTip(item->isIconOnly() ? QString() : item->caption());
    }
    // Losing the right to the cross while it shows hides it at once, without a slide, and parks it
    // at the hidden offset.
    if (!m_merkButtonTargeting && m_crossShown) {
        m_crossShown = false;
        m_closeButton->hide();
        setCrossRight(C::kCrossHiddenRight);
    }
    setFixedSize(sizeHint());
    updateGeometry();
    update();
}

void NSCollectionItemTagInTaskMVC::setMaximumItemWidth(int width)
{
    // Never narrower than a picture-only button; an unchanged width returns early and skips the
    // relayout.
    width = std::max(width, int(C::kButtonHeight));
    if (width == m_maximumItemWidth)
        return;
    m_maximumItemWidth = width;
    setFixedSize(sizeHint());
    updateGeometry();
}

QSize NSCollectionItemTagInTaskMVC::sizeHint() const
{
    const QSize size = m_item ? sizeFor(*m_item) : QSize(C::kButtonHeight, C::kButtonHeight);
    return QSize(std::min(size.width(), m_maximumItemWidth), size.height());
}

QSize NSCollectionItemTagInTaskMVC::minimumSizeHint() const
{
    // The minimum equals the hint, so a layout cannot squeeze the button below its measured,
    // capped width.
    return sizeHint();
}

void NSCollectionItemTagInTaskMVC::setCrossRight(int right)
{
    m_crossRight = right;
    placeCross();
}

void NSCollectionItemTagInTaskMVC::placeCross()
{
    // The cross is placed from the right edge: x = width − crossRight − cross size, centred
    // vertically.
    m_closeButton->move(width() - m_crossRight - C::kCrossSize, (height() - C::kCrossSize) / 2);
    // The caption ends where the sliding cross begins.
    update();
}

void NSCollectionItemTagInTaskMVC::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The cross is measured from the right edge, so a new width moves it.
    placeCross();
}

void NSCollectionItemTagInTaskMVC::slideCross(bool in)
{
    // Stopping the running slide deletes it, as it was started with DeleteWhenStopped; the new
    // slide starts from the current crossRight, so a reversed slide goes on from where the last
    // one stopped.
    if (m_slide)
        m_slide->stop();
    m_crossShown = in;
    // On the way out the cross hides at once, so captionLayout gives the caption its full width
    // straight away while the slide moves the hidden button.
    if (in)
        m_closeButton->show();
    else
        m_closeButton->hide();
    auto *slide = new QPropertyAnimation(this, "crossRight", this);
    slide->setDuration(C::kCrossSlideMs);
    slide->setStartValue(m_crossRight);
    slide->setEndValue(in ? C::kCrossShownRight : C::kCrossHiddenRight);
    m_slide = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void NSCollectionItemTagInTaskMVC::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (m_merkButtonTargeting)
        slideCross(true);
}

void NSCollectionItemTagInTaskMVC::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (m_merkButtonTargeting)
        slideCross(false);
}

void NSCollectionItemTagInTaskMVC::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
    event->accept();
}

void NSCollectionItemTagInTaskMVC::mouseReleaseEvent(QMouseEvent *event)
{
    // Pressing, dragging off the button and releasing there is not a click.
    const bool click = m_pressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    m_pressed = false;
    update();
    event->accept();
    if (click && m_action)
        Q_EMIT clicked(this);
}

void NSCollectionItemTagInTaskMVC::paintEvent(QPaintEvent *)
{
    if (!m_item)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool plain = m_item->isPlain();
    QColor fill = plain ? QColor(Qt::transparent) : m_item->backgroundColor;
    // A pressed plain button gets a faint dark overlay (alpha 20); a filled one darkens its own
    // colour.
    if (m_pressed)
        fill = plain ? QColor(0, 0, 0, 20) : fill.darker(115);
    p.setPen(plain ? QPen(Palette::borderTagTaskMVC(), 1) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(frame, C::kButtonCornerRadius, C::kButtonCornerRadius);

    const QColor ink = plain ? Palette::titleTagTaskMVC() : QColor(Qt::white);
    const TagIcon &icon = m_item->shownImage();
    // A filled button shows its picture in white.
    const std::optional<QColor> tint = plain ? icon.tint : std::optional<QColor>(Qt::white);
    const int iconTop = (height() - C::kButtonIconSize) / 2;
    if (m_item->isIconOnly()) {
        TaskPanelIcons::paint(p,
            icon.name,
            QRectF((width() - C::kButtonIconSize) / 2.0, iconTop, C::kButtonIconSize,
                C::kButtonIconSize),
            tint);
        return;
    }
    const Caption caption = captionLayout();
    TaskPanelIcons::paint(p, icon.name,
        QRectF(caption.iconLeft, iconTop, C::kButtonIconSize, C::kButtonIconSize), tint);
    p.setFont(chipButtonFont(m_item->boldFont));
    p.setPen(ink);
    p.drawText(caption.rect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, caption.text);
}

NSCollectionItemTagInTaskMVC::Caption NSCollectionItemTagInTaskMVC::captionLayout() const
{
    Caption caption;
    if (!m_item || m_item->isIconOnly())
        return caption;
    const QFontMetrics metrics(chipButtonFont(m_item->boldFont));
    const QString full = m_item->caption();
    // The caption ends 4 pixels short of the right edge unless the cross limits it further.
    int textRight = width() - 4;
    // While the cross shows, the caption stops short of it instead of running under it; the
    // picture and caption move left into the button's padding to make room, so a caption that
    // fits the button stays whole under the pointer.
    if (m_closeButton->isVisible())
        textRight = std::min(textRight, m_closeButton->x() - 2);
    // Whole pixels up: a caption given its rounded width would be elided by a fraction.
    const int captionWidth
        = int(std::ceil(QFontMetricsF(chipButtonFont(m_item->boldFont)).horizontalAdvance(full)));
    const int content = C::kButtonIconSize + kIconGap + captionWidth;
    // content is the icon, the 5-pixel gap and the caption. With textRight − content at 20 the
    // picture sits at 9 and the caption fits with room to spare; at −30 it sits at 3 and the
    // caption is elided to textRight − (3 + icon + 5).
    caption.iconLeft = std::clamp(textRight - content, kChipIconMinLeft, kChipIconLeft);
    const int textLeft = caption.iconLeft + C::kButtonIconSize + kIconGap;
    // Clamped at zero so the rectangle stays valid when the cross leaves no room for text.
    caption.rect = QRect(textLeft, 0, std::max(0, textRight - textLeft), height());
    caption.text = metrics.elidedText(full, Qt::ElideRight, caption.rect.width());
    return caption;
}

QString NSCollectionItemTagInTaskMVC::shownCaption() const
{
    // Empty for a button with no item or with a picture alone.
    return captionLayout().text;
}

} // namespace velmora
