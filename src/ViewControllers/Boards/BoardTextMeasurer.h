#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QString>

namespace velmora {

// How high the board's texts are when wrapped at a width: the card titles, the card comments
// and the stage titles. The screen measures through this, so heights are tested without fonts.
//
// GUI thread (fonts).
class BoardTextMeasurer
{
public:
    enum class Kind { CardTitle, CardComment, StageTitle };

    virtual ~BoardTextMeasurer() = default;
    // The height of `text` wrapped at `width`; an empty text is one line high, as an empty
    // field is.
    virtual qreal height(Kind kind, const QString &text, qreal width) const = 0;
};

// The board's own fonts (BoardLook).
class FontBoardTextMeasurer final : public BoardTextMeasurer
{
public:
    FontBoardTextMeasurer();
    qreal height(Kind kind, const QString &text, qreal width) const override;

private:
    QFontMetricsF m_title;
    QFontMetricsF m_comment;
    QFontMetricsF m_stage;
};

} // namespace velmora
