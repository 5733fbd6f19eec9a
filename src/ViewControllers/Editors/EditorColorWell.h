#pragma once

#include <QAbstractButton>
#include <QColor>

namespace velmora {

// A colour well: a rounded swatch of the colour; a click opens the colour chooser (not the
// platform's, so it stays with the popover) and takes the colour picked.
class EditorColorWell : public QAbstractButton
{
    Q_OBJECT
public:
    explicit EditorColorWell(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    QSize sizeHint() const override { return QSize(44, 24); }

Q_SIGNALS:
    void colorChanged(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void choose();
    QColor m_color = Qt::white;
};

} // namespace velmora
