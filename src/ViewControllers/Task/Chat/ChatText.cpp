#include "ViewControllers/Task/Chat/ChatText.h"

#include "Controls/MSDCustomTextView.h"
#include "ViewControllers/Task/Chat/ChatStyle.h"

#include <QFontMetricsF>
#include <QCache>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>

namespace velmora {

namespace {

// The longest run of a text with no place to break a line in it, in characters, past which the
// text is broken anywhere.
constexpr qsizetype kLongestUnbrokenRun = 1000;

// Whether `text` holds a run longer than kLongestUnbrokenRun with no place to break a line.
bool hasLongUnbrokenRun(const QString &text)
{
    if (text.size() <= kLongestUnbrokenRun)
        return false;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype last = 0;
    for (qsizetype at = breaks.toNextBoundary(); at >= 0; at = breaks.toNextBoundary()) {
        if (at - last > kLongestUnbrokenRun)
            return true;
        last = at;
    }
    return text.size() - last > kLongestUnbrokenRun;
}

std::unique_ptr<QTextLayout> layOut(const QString &text, const QFont &font, qreal wrapWidth,
    qreal &naturalWidth, qreal &height, const QList<QTextLayout::FormatRange> &formats = {})
{
    // A line feed breaks the line only as the Unicode line separator; the text keeps its length,
    // so link positions stay valid.
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(lines, font);
    QTextOption option;
    // Breaking at word boundaries, each line looks for the end of the word it breaks: through a
    // word of many thousand letters (a pasted key, a long link) that took seconds of the GUI
    // thread, once per line. Such a text is broken anywhere, in one pass.
    option.setWrapMode(hasLongUnbrokenRun(lines) ? QTextOption::WrapAnywhere
                                                 : QTextOption::WrapAtWordBoundaryOrAnywhere);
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

// The height of one line of `font`: a message of one line that fits is this high.
qreal chatTextLineHeight(const QFont &font)
{
    static thread_local QHash<QString, qreal> lineHeights;
    const QString key = font.key();
    auto cached = lineHeights.constFind(key);
    if (cached == lineHeights.constEnd()) {
        qreal w = 0;
        qreal h = 0;
        layOut(QStringLiteral("Xg"), font, 1000, w, h);
        cached = lineHeights.insert(key, h);
    }
    return *cached;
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

    // The row measure's answer, read from this layout where it is the same: a bubble drawn
    // with the row's own height, without laying its text out a second time. Links are shaped
    // apart from their neighbours and a line taller than the font's comes from another font:
    // those few are measured as the row is.
    const qreal line = chatTextLineHeight(font);
    const bool oneLine = m_layout->lineCount() == 1 && !text.contains(QLatin1Char('\n'));
    if (!formats.isEmpty() || (oneLine && m_height > line))
        m_measuredHeight = measureHeight(text, font, int(wrapWidth));
    else if (oneLine)
        m_measuredHeight = int(std::ceil(line));
    else
        m_measuredHeight = int(std::ceil(std::max(m_height, line)));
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

std::shared_ptr<const ChatText> ChatText::shared(
    const QString &text, const QFont &font, qreal wrapWidth, bool markLinks)
{
    // Enough for a tall window's bubbles several times over.
    static QCache<QString, std::shared_ptr<const ChatText>> cache(400);
    const QString key = font.key() + QLatin1Char('|') + QString::number(wrapWidth)
        + (markLinks ? QLatin1String("|l|") : QLatin1String("|p|")) + text;
    if (const std::shared_ptr<const ChatText> *found = cache.object(key))
        return *found;
    auto made = std::make_shared<const ChatText>(text, font, wrapWidth, markLinks);
    cache.insert(key, new std::shared_ptr<const ChatText>(made));
    return made;
}

int ChatText::measureHeight(const QString &text, const QFont &font, int wrapWidth)
{
    // Most chat messages are one short line: their height is the font's line height, known
    // without laying the text out.
    const qreal line = chatTextLineHeight(font);
    if (!text.contains(QLatin1Char('\n'))) {
        const QFontMetricsF metrics(font);
        if (metrics.horizontalAdvance(text) <= wrapWidth)
            return int(std::ceil(line));
    }
    qreal w = 0;
    qreal h = 0;
    layOut(text, font, wrapWidth, w, h);
    return int(std::ceil(std::max(h, line)));
}

} // namespace velmora
