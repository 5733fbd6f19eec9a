#pragma once

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>

class QPainter;
class QTextLayout;

namespace velmora {

// A message text laid out for a bubble: wrapped at a width, its links (found with the text
// box's one link pattern) underlined in the link colour. The text is plain: nothing in it is
// read as markup.
//
// Thread: GUI thread (text layout).
class ChatText
{
public:
    struct Link
    {
        int start = 0;
        int length = 0;
        QString text;
    };

    ChatText(const QString &text, const QFont &font, qreal wrapWidth, bool markLinks);
    ~ChatText();
    ChatText(ChatText &&) noexcept;
    ChatText &operator=(ChatText &&) noexcept;

    // The laid-out size: the widest line and the lines' height together.
    qreal naturalWidth() const { return m_naturalWidth; }
    qreal height() const { return m_height; }
    // What measureHeight gives for this text at this width.
    int measuredHeight() const { return m_measuredHeight; }
    const QList<Link> &links() const { return m_links; }

    void draw(QPainter &painter, QPointF topLeft, const QColor &color) const;
    // The link under a point relative to the text's top-left; empty when none.
    QString linkAt(QPointF point) const;

    // A laid-out text shared from a small cache of the last ones asked for: painting a page and
    // following the pointer lay out the same bubbles again and again. GUI thread only.
    static std::shared_ptr<const ChatText> shared(
        const QString &text, const QFont &font, qreal wrapWidth, bool markLinks);

    // The wrapped height of `text` alone, without links: the chat table's row measure. One
    // line is measured without a layout.
    static int measureHeight(const QString &text, const QFont &font, int wrapWidth);

private:
    std::unique_ptr<QTextLayout> m_layout;
    QList<Link> m_links;
    qreal m_naturalWidth = 0;
    qreal m_height = 0;
    int m_measuredHeight = 0;
};

} // namespace velmora
