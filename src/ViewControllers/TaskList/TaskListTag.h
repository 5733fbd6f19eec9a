#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QFont;
class QFontMetricsF;

namespace velmora {

// One chip under a task's title: an optional picture, an optional text, a fill, a text colour
// and a border. A plain value, made on the list's worker from a task's snapshot and painted by
// the row's delegate.
//
// Every chip placed in a row is a copy of one of the class-level templates (author, performer,
// focus, term, check list, overdue, project, tag, chat, comment, files, shared access) that the
// builder then gives its own text and colours. Pictures are named ("clock_32"); the delegate
// draws them, tinted when `imageTint` is set.
class TaskListTag
{
public:
    TaskListTag() = default;
    TaskListTag(std::optional<QString> title, std::optional<QString> image,
        std::optional<QColor> backColor, std::optional<QColor> textColor, qreal borderRadius,
        qreal borderWidth, QColor borderColor);

    const std::optional<QString> &title() const { return m_title; }
    // Clears the stored width.
    void setTitle(const std::optional<QString> &title);
    const std::optional<QString> &image() const { return m_image; }
    void setImage(const std::optional<QString> &image);
    const std::optional<QColor> &imageTint() const { return m_imageTint; }
    void setImageTint(const std::optional<QColor> &tint) { m_imageTint = tint; }

    std::optional<QColor> backColor;
    std::optional<QColor> textColor;
    qreal borderRadius = 3;
    qreal borderWidth = 0;
    QColor borderColor = Qt::white;

    // The fill and text colours painted: the palette's chip colours where the chip has none.
    QColor effectiveBackColor() const;
    QColor effectiveTextColor() const;

    // The chip's width: 22 without a title; else the title's width in the chips' font (13,
    // regular) plus 34 with a picture, 16 without. Stored until the title or picture changes.
    qreal calculateWidth(const QFontMetricsF &chipFont) const;
    qreal calculateWidth() const;
    // The chips' font.
    static const QFont &chipFont();

    bool operator==(const TaskListTag &other) const;

    // ---- the templates, made on first use and never changed ----
    static const TaskListTag &customerTag();
    static const TaskListTag &performerTag();
    static const TaskListTag &readedPerformerTag();
    static const TaskListTag &focus();
    static const TaskListTag &dateTag();
    static const TaskListTag &checkListTag();
    // Its text is the interface text of "STR_OVERDUE" when the chip is made.
    static TaskListTag overdueTag();
    static const TaskListTag &projectTag();
    static const TaskListTag &userTagTag();
    static const TaskListTag &messageExistTag();
    static const TaskListTag &commentTag();
    static const TaskListTag &attachTag();
    static const TaskListTag &accessTag();

private:
    std::optional<QString> m_title;
    std::optional<QString> m_image;
    std::optional<QColor> m_imageTint;
    mutable std::optional<qreal> m_width;
};

} // namespace velmora
