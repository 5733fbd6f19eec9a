#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace velmora {

// The plain background view of navigator sections, task rows, pick-list cells, calendar days,
// tag items and check lists: fills itself with `backgroundColor` and, with a
// `targetHitTestView`, hands every mouse press, release, double click and move over itself or
// any of its children to that view instead.
class MSDCustomView : public QWidget
{
    Q_OBJECT

public:
    explicit MSDCustomView(QWidget *parent = nullptr);

    std::optional<QColor> backgroundColor;
    // Kept for the owners that read it back; the view draws no border.
    std::optional<QColor> borderColor;

    void setTargetHitTestView(QWidget *target);
    QWidget *targetHitTestView() const { return m_target; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QWidget *widget);

    QPointer<QWidget> m_target;
};

} // namespace velmora
