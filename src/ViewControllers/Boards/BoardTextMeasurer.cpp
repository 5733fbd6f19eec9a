#include "ViewControllers/Boards/BoardTextMeasurer.h"

#include "ViewControllers/Boards/BoardConstants.h"

#include <cmath>

namespace velmora {

FontBoardTextMeasurer::FontBoardTextMeasurer()
    : m_title(BoardLook::cardTitleFont())
    , m_comment(BoardLook::cardTextFont())
    , m_stage(BoardLook::stageTitleFont())
{
}

qreal FontBoardTextMeasurer::height(Kind kind, const QString &text, qreal width) const
{
    const QFontMetricsF &metrics = kind == Kind::CardTitle ? m_title
        : kind == Kind::CardComment                        ? m_comment
                                                           : m_stage;
    if (text.isEmpty())
        return std::ceil(metrics.height());
    const QRectF bounds = metrics.boundingRect(
        QRectF(0, 0, width, 1.0e6), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    return std::ceil(std::max(bounds.height(), metrics.height()));
}

std::unique_ptr<BoardTextMeasurer> FontBoardTextMeasurer::clone() const
{
    return std::make_unique<FontBoardTextMeasurer>();
}

QString BoardTextMeasurer::key(Kind kind, const QString &text, qreal width)
{
    return QString::number(int(kind)) + QLatin1Char('/') + QString::number(width)
        + QLatin1Char('/') + text;
}

CachingBoardTextMeasurer::CachingBoardTextMeasurer(std::unique_ptr<BoardTextMeasurer> inner)
    : m_inner(std::move(inner))
{
}

qreal CachingBoardTextMeasurer::height(Kind kind, const QString &text, qreal width) const
{
    const QString k = key(kind, text, width);
    const auto found = m_heights.constFind(k);
    if (found != m_heights.constEnd())
        return *found;
    const qreal measured = m_inner->height(kind, text, width);
    m_heights.insert(k, measured);
    return measured;
}

std::unique_ptr<BoardTextMeasurer> CachingBoardTextMeasurer::clone() const
{
    return m_inner->clone();
}

void CachingBoardTextMeasurer::remember(const QHash<QString, qreal> &heights)
{
    m_heights = heights;
}

} // namespace velmora
