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

// Remembers the heights it measured (a few thousand texts at most), so a column refreshed
// during a drag or a board opened again measures nothing.
class CachingBoardTextMeasurer final : public BoardTextMeasurer
{
public:
    static constexpr qsizetype kLimit = 20000;

    explicit CachingBoardTextMeasurer(std::unique_ptr<BoardTextMeasurer> inner);
    qreal height(Kind kind, const QString &text, qreal width) const override;

    // What a height is remembered by; the text is shared with the card, not copied.
    struct Key
    {
        Kind kind;
        qreal width;
        QString text;
        bool operator==(const Key &other) const
        {
            return kind == other.kind && width == other.width && text == other.text;
        }
    };

private:
    std::unique_ptr<BoardTextMeasurer> m_inner;
    mutable QHash<Key, qreal> m_heights;
};

size_t qHash(const CachingBoardTextMeasurer::Key &key, size_t seed = 0) noexcept;

} // namespace velmora
