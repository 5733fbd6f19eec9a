/*
 * Holds a button's default caption and picture privately and its value fields publicly; caption
 * and shownImage choose between them by boldFont alone, so clearing boldFont hides a stale title
 * or picture without erasing it.
 */
#include "ViewControllers/Task/TagsItemsTaskMVC.h"

namespace velmora {

TagsItemsTaskMVC::TagsItemsTaskMVC(QString defaultTitle, std::optional<QString> title,
    TagIcon defaultImage, std::optional<TagIcon> image, std::optional<TaskPanelAction> selector,
    std::optional<TaskPanelAction> removeSelector, QString uid, bool bold,
    QColor backgroundColor, bool isEnable, std::optional<TaskPanelAction> multiTasksSelector)
    : title(std::move(title))
    , image(std::move(image))
    , selector(selector)
    , multiTasksSelector(multiTasksSelector)
    , removeSelector(removeSelector)
    , uid(std::move(uid))
    , boldFont(bold)
    , backgroundColor(backgroundColor)
    , isEnable(isEnable)
    , m_defaultTitle(std::move(defaultTitle))
    , m_defaultImage(std::move(defaultImage))
{ }

TagsItemsTaskMVC::Ptr TagsItemsTaskMVC::copy() const
{
    // The constructor takes a plain QString uid, so an absent uid is given as "error".
    return std::make_shared<TagsItemsTaskMVC>(m_defaultTitle, title, m_defaultImage, image,
        selector, removeSelector, uid.value_or(QStringLiteral("error")), boldFont,
        backgroundColor, isEnable, multiTasksSelector);
}

QString TagsItemsTaskMVC::caption() const
{
    // A value with no title of its own shows the default caption.
    if (boldFont)
        return title.value_or(m_defaultTitle);
    return m_defaultTitle;
}

const TagIcon &TagsItemsTaskMVC::shownImage() const
{
    // A value without a picture of its own keeps the default picture.
    if (boldFont && image)
        return *image;
    return m_defaultImage;
}

} // namespace velmora
