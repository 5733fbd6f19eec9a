#pragma once

#include <QLabel>

namespace velmora {

// One cell of the recurrence editor's choice grid: a short text (a weekday, a day, a month) that
// shows a thin border while it is marked. Clicks are reported, the marking is the editor's.
class SDSeriesCollectionItem : public QLabel
{
    Q_OBJECT

public:
    static constexpr int cellWidth = 40;
    static constexpr int cellHeight = 26;

    explicit SDSeriesCollectionItem(const QString &text, QWidget *parent = nullptr);

    bool isHighlighted() const { return m_marked; }
    void setHighlight(bool selected);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_marked = false;
};

} // namespace velmora
