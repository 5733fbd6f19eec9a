/*
 * Builds the chips drawn under a task's title and the fixed templates they are copied from. Each
 * template is a function-local static made on its first call and returned by const reference, so
 * callers copy it and then set their own title and colours. Only the overdue chip is built anew on
 * each call, so its text is the localized string at that moment. A chip's width is measured in the
 * shared chip font and kept in m_width until setTitle or setImage drops it.
 */
#include "ViewControllers/TaskList/TaskListTag.h"

#include "Controls/Palette.h"
#include "Core/Localization/SDLoc.h"
#include "ViewControllers/TaskList/TaskListConstants.h"

#include <QFont>
#include <QFontMetricsF>

namespace velmora {

using namespace TaskListConstants;

// Unset fill and text colours stay unset here: effectiveBackColor and effectiveTextColor fill them
// from the palette on each call. The tint is not a parameter; make sets it afterwards.
TaskListTag::TaskListTag(std::optional<QString> title, std::optional<QString> image,
    std::optional<QColor> back, std::optional<QColor> text, qreal radius, qreal width,
    QColor border)
    : backColor(std::move(back))
    , textColor(std::move(text))
    , borderRadius(radius)
    , borderWidth(width)
    , borderColor(std::move(border))
    , m_title(std::move(title))
    , m_image(std::move(image))
{ }

void TaskListTag::setTitle(const std::optional<QString> &title)
{
    m_title = title;
    // The stored width depends on the title, so it must be measured again; setImageTint leaves it,
    // because the tint does not change the width.
    m_width.reset();
}

void TaskListTag::setImage(const std::optional<QString> &image)
{
    m_image = image;
    m_width.reset();
}

QColor TaskListTag::effectiveBackColor() const
{
    return backColor.value_or(Palette::backgroundTaskListTags());
}

QColor TaskListTag::effectiveTextColor() const
{
    return textColor.value_or(Palette::titleTaskListTags());
}

const QFont &TaskListTag::chipFont()
{
    // Built once, on the first call, and C++ makes that first initialization thread-safe;
    // calculateWidth() measures with this one font.
    static const QFont font = [] {
        QFont f;
        f.setPixelSize(kChipFontSize);
        f.setWeight(QFont::Normal);
        return f;
    }();
    return font;
}

qreal TaskListTag::calculateWidth(const QFontMetricsF &metrics) const
{
    // The first call's metrics fix the stored width: later calls with other metrics get the stored
    // value back until the title or picture changes.
    if (m_width)
        return *m_width;
    // Only a missing title gives the icon-only width. An engaged but empty title, as the QString()
    // templates hold, takes the text path: a title 40 wide with a picture gives 40 +
    // kChipWithIconExtra.
    if (!m_title) {
        m_width = kChipIconOnlyWidth;
        return *m_width;
    }
    const qreal text = metrics.horizontalAdvance(*m_title);
    m_width = text + (m_image ? kChipWithIconExtra : kChipTextOnlyExtra);
    return *m_width;
}

qreal TaskListTag::calculateWidth() const
{
    return calculateWidth(QFontMetricsF(chipFont()));
}

bool TaskListTag::operator==(const TaskListTag &other) const
{
    // m_width is left out because it only stores what the compared fields produce.
    return m_title == other.m_title && m_image == other.m_image
        && m_imageTint == other.m_imageTint && backColor == other.backColor
        && textColor == other.textColor && borderRadius == other.borderRadius
        && borderWidth == other.borderWidth && borderColor == other.borderColor;
}

namespace {

TaskListTag make(std::optional<QString> title, std::optional<QString> image,
    std::optional<QColor> tint, std::optional<QColor> back, std::optional<QColor> text,
    QColor border, qreal borderWidth)
{
    TaskListTag tag(std::move(title), std::move(image), std::move(back), std::move(text), 3,
        borderWidth, std::move(border));
    tag.setImageTint(tint);
    return tag;
}

const QColor kWhite(Qt::white);

} // namespace

const TaskListTag &TaskListTag::customerTag()
{
    // Templates made with QString() as their title take the text width path once the builder sets
    // a title; those made with std::nullopt keep the icon-only width.
    static const TaskListTag t
        = make(QString(), std::nullopt, std::nullopt, std::nullopt, kWhite, kWhite, 0);
    return t;
}

const TaskListTag &TaskListTag::performerTag()
{
    static const TaskListTag t
        = make(QString(), QStringLiteral("ticktick"), kWhite, std::nullopt, kWhite, kWhite, 0);
    return t;
}

const TaskListTag &TaskListTag::readedPerformerTag()
{
    static const TaskListTag t
        = make(QString(), QStringLiteral("tick"), kWhite, std::nullopt, kWhite, kWhite, 0);
    return t;
}

const TaskListTag &TaskListTag::focus()
{
    static const TaskListTag t = make(std::nullopt, QStringLiteral("focus-active"), std::nullopt,
        std::nullopt, std::nullopt, kWhite, 0);
    return t;
}

const TaskListTag &TaskListTag::dateTag()
{
    static const TaskListTag t = make(QString(), QStringLiteral("clock_32"), std::nullopt,
        std::nullopt, std::nullopt, kWhite, 0);
    return t;
}

const TaskListTag &TaskListTag::checkListTag()
{
    static const TaskListTag t = make(QString(), QStringLiteral("checkList"), std::nullopt,
        std::nullopt, std::nullopt, kWhite, 0);
    return t;
}

TaskListTag TaskListTag::overdueTag()
{
    // Said of the one task of its row: the list's own title is a plural in some languages.
    return make(SDLoc::STR_OVERDUE_TASK(), std::nullopt, std::nullopt,
        Palette::backgroundTaskListCell(), overdueRed(), overdueRed(), 1);
}

const TaskListTag &TaskListTag::projectTag()
{
    static const TaskListTag t = make(QString(), QStringLiteral("project-24"), projectOrange(),
        Palette::backgroundTaskListCell(), projectOrange(), projectOrange(), 1);
    return t;
}

const TaskListTag &TaskListTag::userTagTag()
{
    static const TaskListTag t
        = make(QString(), std::nullopt, std::nullopt, std::nullopt, kWhite, kWhite, 0);
    return t;
}

const TaskListTag &TaskListTag::messageExistTag()
{
    static const TaskListTag t = make(std::nullopt, QStringLiteral("messages_12"), std::nullopt,
        std::nullopt, std::nullopt, kWhite, 0);
    return t;
}

const TaskListTag &TaskListTag::commentTag()
{
    static const TaskListTag t = make(std::nullopt, QStringLiteral("comment_12"), std::nullopt,
        std::nullopt, std::nullopt, kWhite, 0);
    return t;
}

const TaskListTag &TaskListTag::attachTag()
{
    static const TaskListTag t = make(std::nullopt, QStringLiteral("attachement_12"),
        std::nullopt, std::nullopt, std::nullopt, kWhite, 0);
    return t;
}

const TaskListTag &TaskListTag::accessTag()
{
    static const TaskListTag t = make(std::nullopt, QStringLiteral("access"), std::nullopt,
        std::nullopt, std::nullopt, kWhite, 0);
    return t;
}

} // namespace velmora
