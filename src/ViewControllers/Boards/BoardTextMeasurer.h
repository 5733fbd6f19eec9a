#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>

#include <memory>

namespace velmora {

// How high the board's texts are when wrapped at a width: the card titles, the card comments
// and the stage titles. The screen measures through this, so heights are tested without fonts.
//
// Thread: one instance is used by one thread at a time; clone() gives another for a worker
// (text layout is reentrant), so a board's texts are measured while it loads.
class BoardTextMeasurer
{
public:
    enum class Kind { CardTitle, CardComment, StageTitle };

    virtual ~BoardTextMeasurer() = default;
    // The height of `text` wrapped at `width`; an empty text is one line high, as an empty
    // field is.
    virtual qreal height(Kind kind, const QString &text, qreal width) const = 0;
    virtual std::unique_ptr<BoardTextMeasurer> clone() const = 0;

    // The key of one measurement in a table of heights.
    static QString key(Kind kind, const QString &text, qreal width);
};

// The board's own fonts (BoardLook).
class FontBoardTextMeasurer final : public BoardTextMeasurer
{
public:
    FontBoardTextMeasurer();
    qreal height(Kind kind, const QString &text, qreal width) const override;
    std::unique_ptr<BoardTextMeasurer> clone() const override;

private:
    QFontMetricsF m_title;
    QFontMetricsF m_comment;
    QFontMetricsF m_stage;
};

// Remembers every height it measured, and takes heights measured elsewhere (the board's
// loader measures its texts on the worker): a column refreshed during a drag measures nothing.
class CachingBoardTextMeasurer final : public BoardTextMeasurer
{
public:
    explicit CachingBoardTextMeasurer(std::unique_ptr<BoardTextMeasurer> inner);
    qreal height(Kind kind, const QString &text, qreal width) const override;
    std::unique_ptr<BoardTextMeasurer> clone() const override;

    // Replaces what is remembered (so it holds one board's texts, not every board's).
    void remember(const QHash<QString, qreal> &heights);

private:
    std::unique_ptr<BoardTextMeasurer> m_inner;
    mutable QHash<QString, qreal> m_heights;
};

} // namespace velmora
