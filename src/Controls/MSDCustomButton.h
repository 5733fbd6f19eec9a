#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QRectF>

#include <optional>

class QVariantAnimation;

namespace velmora {

// A flat button painted by itself: a filled, optionally bordered and rounded body, an icon drawn
// as its picture's shape filled with the icon colour (with an optional alternate icon shown in
// the on state), a title and an optional glow. Every colour follows the on/off state through a
// short colour animation (0 s towards on, 0.1 s towards off); a change to the colour already
// shown starts no animation.
//
// Press handling: a press switches the shown state at once; leaving the button while pressed
// undoes it and coming back redoes it; the release sends clicked() only when it happens inside
// the button (hitButton). A momentary button springs back before clicked(); a non-momentary one
// keeps the toggled state, which the receiver reads with isOn().
//
// A disabled button paints at half opacity and lets clicks through to what lies beneath.
// The title given at creation is a localisation key, resolved once; setText() later shows its
// text unchanged. GUI thread only.
class MSDCustomButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum class ImagePosition { NoImage, ImageOnly, ImageLeft, ImageRight, ImageBelow, ImageAbove,
        ImageOverlaps };

    explicit MSDCustomButton(const QString &titleKey = {}, QWidget *parent = nullptr);
    ~MSDCustomButton() override;

    bool isOvalShape() const { return m_isOval; }
    void setIsOval(bool oval);
    bool momentary() const { return m_momentary; }
    void setMomentary(bool momentary);
    double onAnimationDuration() const { return m_onAnimationDuration; }
    void setOnAnimationDuration(double seconds) { m_onAnimationDuration = seconds; }
    double offAnimationDuration() const { return m_offAnimationDuration; }
    void setOffAnimationDuration(double seconds) { m_offAnimationDuration = seconds; }
    qreal glowRadius() const { return m_glowRadius; }
    void setGlowRadius(qreal radius);
    qreal glowOpacity() const { return m_glowOpacity; }
    void setGlowOpacity(qreal opacity);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);

    std::optional<QColor> borderColor() const { return m_borderColor; }
    void setBorderColor(const std::optional<QColor> &color);
    std::optional<QColor> activeBorderColor() const { return m_activeBorderColor; }
    void setActiveBorderColor(const std::optional<QColor> &color);
    QColor buttonColor() const { return m_buttonColor; }
    void setButtonColor(const QColor &color);
    std::optional<QColor> activeButtonColor() const { return m_activeButtonColor; }
    void setActiveButtonColor(const std::optional<QColor> &color);
    QColor iconColor() const { return m_iconColor; }
    void setIconColor(const QColor &color);
    QColor activeIconColor() const { return m_activeIconColor; }
    void setActiveIconColor(const QColor &color);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    std::optional<QColor> activeTextColor() const { return m_activeTextColor; }
    void setActiveTextColor(const std::optional<QColor> &color);

    // The pictures whose shape the icons take (alpha only; their colours are not shown).
    void setImage(const QPixmap &image);
    QPixmap image() const { return m_image; }
    void setAlternateImage(const QPixmap &image);
    QPixmap alternateImage() const { return m_alternateImage; }
    void setImagePosition(ImagePosition position);
    ImagePosition imagePosition() const { return m_imagePosition; }

    // The on/off state. setOn() with the current state does nothing.
    bool isOn() const { return m_on; }
    void setOn(bool on);

    // Where the icon and the title sit, in the button's coordinates (for checks and subclasses).
    QRectF iconFrame() const { return m_iconFrame; }
    QRectF titleFrame() const { return m_titleFrame; }
    // The colours shown at this moment (mid-animation values while one runs).
    QColor shownBodyColor() const { return m_body.shown; }
    QColor shownIconColor() const { return m_icon.shown; }
    QColor shownTextColor() const { return m_shownText; }
    // True while any colour animation runs.
    bool isAnimatingColors() const;

    QSize sizeHint() const override;

protected:
    // Lays the icon and title out by the image position; the image-right case is the one place
    // where the twin button differs.
    virtual void positionTitleAndImage();
    virtual void layoutImageRight(QSizeF bounds, QSizeF icon, QSizeF title, QPointF &iconOrigin,
        QPointF &titleOrigin) const;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    struct Channel
    {
        QColor target;
        QColor shown;
        QVariantAnimation *animation = nullptr;
    };

    void animateColor(bool on);
    void animate(Channel &channel, const QColor &color, double seconds);
    void removeAnimations();
    void setupImage();
    void paintContent(QPainter &painter, const QColor *tint) const;
    void paintIcon(QPainter &painter, const QPixmap &image, const QColor &color) const;

    bool m_mouseDown = false;
    bool m_painting = false;
    bool m_pressInside = false;
    bool m_isOval = false;
    bool m_momentary = true;
    double m_onAnimationDuration = 0.0;
    double m_offAnimationDuration = 0.1;
    qreal m_glowRadius = 0;
    qreal m_glowOpacity = 0;
    qreal m_cornerRadius = 4;
    qreal m_borderWidth = 0;
    std::optional<QColor> m_borderColor;
    std::optional<QColor> m_activeBorderColor;
    QColor m_buttonColor = Qt::transparent;
    std::optional<QColor> m_activeButtonColor;
    QColor m_iconColor = QColor(0x8E, 0x8E, 0x93);
    QColor m_activeIconColor = Qt::black;
    QColor m_textColor = Qt::black;
    std::optional<QColor> m_activeTextColor;

    bool m_on = false;
    qreal m_bodyCornerRadius = 4;
    QPixmap m_image;
    QPixmap m_alternateImage;
    ImagePosition m_imagePosition = ImagePosition::NoImage;
    QRectF m_iconFrame;
    QRectF m_titleFrame;

    // Nothing is coloured until the first colour assignment or state change, as the button's
    // owner always sets its colours right after making it.
    Channel m_body{Qt::transparent, Qt::transparent};
    Channel m_border{Qt::transparent, Qt::transparent};
    Channel m_icon{Qt::transparent, Qt::transparent};
    Channel m_alternateIcon{Qt::transparent, Qt::transparent};
    Channel m_glow{Qt::transparent, Qt::transparent};
    QColor m_shownText = Qt::black;
    bool m_borderApplied = false;
};

} // namespace velmora
