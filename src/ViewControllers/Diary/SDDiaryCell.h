#pragma once

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmora {

class DiaryCellDelegate;
class NSButtonWithImageSpacing;

// A task block: a rounded box in its task's marker colours with the task's title. A click
// toggles it active (a 2-point orange border and the two handle strips shown), a double click
// activates it and opens the task, and dragging its body moves it (a drag of its uid, which the
// screen starts). An active block of the grid is stretched by its handles: the top handle moves
// the top edge (the begin) with the bottom edge fixed, the bottom handle the bottom edge (the
// end) with the top edge fixed; it never gets lower than 30 points.
//
// Sizes: `blockHeight` is the logical height in points (minutes); the widget is one point lower.
// The handles are siblings in the same parent (see NSButtonWithImageSpacing), made when the
// block first becomes active and removed with it. All-day rows use the same class without handles and without a delegate.
//
// GUI thread only.
class SDDiaryCell : public QWidget
{
    Q_OBJECT

public:
    SDDiaryCell(const QString &uid, const QString &name, const QColor &color,
        const QColor &textColor, const std::optional<QDateTime> &termBegin, const QRectF &frame,
        bool withHandles, QWidget *parent);
    ~SDDiaryCell() override;

    const QString uid;
    const QString name;
    const QColor backColor;
    const QColor textColor;
    // The task's own begin when the block was placed; none when placed by its author's term.
    const std::optional<QDateTime> termBegin;
    // How many blocks, itself included, its time crosses (the overlap layout's count).
    int crossingCount = 1;
    // Not owned; the screen outlives its blocks.
    DiaryCellDelegate *delegate = nullptr;

    // The screen opens the task (a double click) and starts a drag of the block's body.
    std::function<void(SDDiaryCell &)> onOpen;
    std::function<void(SDDiaryCell &, QPoint pressPosition)> onStartMove;

    bool dragIsActive() const { return m_active; }
    // Every assignment applies the look and, when true, reports the click to the delegate.
    void setDragIsActive(bool active);
    // "clickOutsideDiary": an active block becomes inactive.
    void outsideClickEvent();

    double blockWidth() const { return m_width; }
    void setBlockWidth(double width);
    double blockHeight() const { return m_height; }
    // Keeps the bottom edge (a stretch by the top handle) or the top edge in place.
    void setBlockHeight(double height, bool keepBottom = true);
    // The logical edges in the parent: the top edge is one point above the frame.
    double topEdge() const;
    double bottomEdge() const;
    // Present exactly while the bottom handle is being dragged.
    bool isStretchedByBottomEdge() const { return m_bottomStretch; }
    bool isStretching() const { return m_stretching; }

    // None until the block was first active.
    NSButtonWithImageSpacing *upImage() const;
    NSButtonWithImageSpacing *downImage() const;

    // The title's lines in a text area of `size`: wrapped between words while every word fits
    // the width, the last line shown elided; a block narrower than one of its words (a sliver
    // of a busy hour) shows the title on one elided line instead of a letter per line.
    static QStringList titleLines(const QString &name, const QFont &font, QSizeF size);

    // The single click and the double click, as the mouse gives them.
    void clickCellView();
    void openTaskProperty();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The title's lines for the text area's size and the font, laid out anew only when either
    // changed: every paint of the grid repaints each block in view, and shaping each title again
    // made a slice of new blocks cost a layout of all of them.
    const QStringList &laidOutTitle(QSizeF size);

    void makeHandles();
    void placeHandles();
    void panBegan(bool bottom);
    void panChanged(bool bottom, double distance);
    void panEnded();

    QRectF m_frame;
    double m_width = 0;
    double m_height = 0;
    bool m_withHandles = false;
    bool m_active = false;
    bool m_bottomStretch = false;
    bool m_stretching = false;
    double m_heightAtPress = 0;
    QPointer<NSButtonWithImageSpacing> m_upImage;
    QPointer<NSButtonWithImageSpacing> m_downImage;
    std::optional<QPoint> m_pressPosition;
    bool m_moveStarted = false;
    QStringList m_titleLines;
    QSizeF m_titleSize;
    QFont m_titleFont;
    bool m_titleLaidOut = false;
};

} // namespace velmora
