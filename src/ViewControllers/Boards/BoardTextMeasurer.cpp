/*
 * Measures how high the board's texts wrap at a width. FontBoardTextMeasurer asks the board's own
 * fonts, and CachingBoardTextMeasurer sits in front of any inner measurer, keeping each height by
 * kind, width and text so that the same question is measured only once.
 */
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
    // The near-endless height lets the wrap take as many lines as the text needs, so only the
    // width decides where lines break.
    const QRectF bounds = metrics.boundingRect(
        QRectF(0, 0, width, 1.0e6), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    // The height is rounded up to a whole pixel and is never less than one line, so a one-word
    // text is as high as an empty one.
    return std::ceil(std::max(bounds.height(), metrics.height()));
}

CachingBoardTextMeasurer::CachingBoardTextMeasurer(std::unique_ptr<BoardTextMeasurer> inner)
    : m_inner(std::move(inner))
{
}

qreal CachingBoardTextMeasurer::height(Kind kind, const QString &text, qreal width) const
{
    // Looked up without building a key text: a fill of a thousand cards asks for each.
    const Key key { kind, width, text };
    const auto found = m_heights.constFind(key);
    if (found != m_heights.constEnd())
        return *found;
    const qreal measured = m_inner->height(kind, text, width);
    // At 20000 kept heights the whole cache is emptied, not trimmed, and it fills again from the
    // next measurements.
    if (m_heights.size() >= kLimit)
        m_heights.clear();
    m_heights.insert(key, measured);
    return measured;
}

size_t qHash(const CachingBoardTextMeasurer::Key &key, size_t seed) noexcept
{
    return qHashMulti(seed, int(key.kind), key.width, key.text);
}

} // namespace velmora
