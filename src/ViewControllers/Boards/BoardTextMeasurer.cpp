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

} // namespace velmora
