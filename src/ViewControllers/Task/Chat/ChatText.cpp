#include "ViewControllers/Task/Chat/ChatText.h"

#include "Controls/MSDCustomTextView.h"
#include "ViewControllers/Task/Chat/ChatStyle.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>

#include <cmath>

namespace velmora {

namespace {

std::unique_ptr<QTextLayout> layOut(const QString &text, const QFont &font, qreal wrapWidth,
    qreal &naturalWidth, qreal &height, const QList<QTextLayout::FormatRange> &formats = {})
{
    // A line feed breaks the line only as the Unicode line separator; the text keeps its length,
    // so link positions stay valid.
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(lines, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    // Formats before the lines: setting them later throws the lines away.
    layout->setFormats(formats);
    naturalWidth = 0;
    height = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(wrapWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
        naturalWidth = std::max(naturalWidth, line.naturalTextWidth());
    }
    layout->endLayout();
    return layout;
}

} // namespace

ChatText::ChatText(const QString &text, const QFont &font, qreal wrapWidth, bool markLinks)
{
    QList<QTextLayout::FormatRange> formats;
    if (markLinks) {
        QRegularExpressionMatchIterator matches = MSDCustomTextView::linkPattern().globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            m_links.append({ int(match.capturedStart()), int(match.capturedLength()), match.captured() });
            QTextLayout::FormatRange range;
            range.start = int(match.capturedStart());
            range.length = int(match.capturedLength());
            range.format.setForeground(ChatStyle::link());
            range.format.setFontUnderline(true);
            formats.append(range);
        }
    }
    m_layout = layOut(text, font, wrapWidth, m_naturalWidth, m_height, formats);
}

ChatText::~ChatText() = default;
ChatText::ChatText(ChatText &&) noexcept = default;
ChatText &ChatText::operator=(ChatText &&) noexcept = default;

void ChatText::draw(QPainter &painter, QPointF topLeft, const QColor &color) const
{
    painter.save();
    painter.setPen(color);
    m_layout->draw(&painter, topLeft);
    painter.restore();
}

QString ChatText::linkAt(QPointF point) const
{
    if (m_links.isEmpty())
        return {};
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        const QRectF r = line.naturalTextRect();
        if (point.y() < r.top() || point.y() >= r.bottom())
            continue;
        if (point.x() < r.left() || point.x() > r.right())
            return {};
        const int position = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
        for (const Link &link : m_links)
            if (position >= link.start && position < link.start + link.length)
                return link.text;
        return {};
    }
    return {};
}

int ChatText::measureHeight(const QString &text, const QFont &font, int wrapWidth)
{
    // Most chat messages are one short line: their height is the font's line height, known
    // without laying the text out.
    static thread_local QHash<QString, qreal> lineHeights;
    const QString key = font.key();
    auto cached = lineHeights.constFind(key);
    if (cached == lineHeights.constEnd()) {
        qreal w = 0;
        qreal h = 0;
        layOut(QStringLiteral("Xg"), font, 1000, w, h);
        cached = lineHeights.insert(key, h);
    }
    if (!text.contains(QLatin1Char('\n'))) {
        const QFontMetricsF metrics(font);
        if (metrics.horizontalAdvance(text) <= wrapWidth)
            return int(std::ceil(*cached));
    }
    qreal w = 0;
    qreal h = 0;
    layOut(text, font, wrapWidth, w, h);
    return int(std::ceil(std::max(h, *cached)));
}

} // namespace velmora
