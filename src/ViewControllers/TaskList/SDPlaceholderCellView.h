#pragma once

#include <QStringList>
#include <QWidget>

namespace velmora {

// What an empty list shows over the outline: a picture, a title and hint lines, each behind a
// green tick (the lines are the placeholder's rows). Painted in one pass; the texts are shown as
// plain text.
//
// GUI thread.
class SDPlaceholderCellView : public QWidget
{
    Q_OBJECT

public:
    explicit SDPlaceholderCellView(QWidget *parent = nullptr);

    // Puts a picture, a title and lines on screen.
    void reloadPlaceholder(const QString &image, const QString &title, const QStringList &items);

    const QString &image() const { return m_image; }
    const QString &title() const { return m_title; }
    const QStringList &items() const { return m_items; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_image;
    QString m_title;
    QStringList m_items;
};

} // namespace velmora
