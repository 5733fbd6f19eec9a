#pragma once

#include "ViewControllers/Task/TagsProperty.h"

#include <QColor>
#include <map>
#include <QString>

#include <memory>
#include <optional>

namespace velmora {

// A named picture of a property button, optionally filled in one colour (the value colours of
// a chip: green for a set value, the marker's or tag's colour, the recurrence blue).
struct TagIcon
{
    QString name;
    std::optional<QColor> tint;

    bool operator==(const TagIcon &other) const = default;
};

// One property button of the task panel. The panel's default buttons are long-lived shared
// objects (TaskMVC's `baseTags`): showing a task writes its values into them, and the list of
// buttons shown holds those same objects, or copies for the kinds shown once per value (tags,
// members with access). `boldFont` alone decides whether the value fields are shown.
//
// GUI thread.
class TagsItemsTaskMVC
{
public:
    using Ptr = std::shared_ptr<TagsItemsTaskMVC>;

    // `uid` defaults to "error", as every default button carries it.
    TagsItemsTaskMVC(QString defaultTitle, std::optional<QString> title, TagIcon defaultImage,
        std::optional<TagIcon> image, std::optional<TaskPanelAction> selector,
        std::optional<TaskPanelAction> removeSelector, QString uid = QStringLiteral("error"),
        bool bold = false, QColor backgroundColor = Qt::white, bool isEnable = true,
        std::optional<TaskPanelAction> multiTasksSelector = std::nullopt);

    // A new button with the same values; an absent uid becomes "error".
    Ptr copy() const;

    const QString &defaultTitle() const { return m_defaultTitle; }
    const TagIcon &defaultImage() const { return m_defaultImage; }

    std::optional<QString> title;
    std::optional<TagIcon> image;
    std::optional<TaskPanelAction> selector;
    std::optional<TaskPanelAction> multiTasksSelector;
    std::optional<TaskPanelAction> removeSelector;
    std::optional<QString> uid;
    bool boldFont = false;
    QColor backgroundColor = Qt::white;
    bool isEnable = true;

    // No caption and no value: drawn as its icon alone.
    bool isIconOnly() const { return !title && m_defaultTitle.isEmpty(); }
    // The caption shown: the value's title (or the default when none) with a value, else the
    // default caption.
    QString caption() const;
    // The picture shown: the value's picture with a value (when it has one), else the default.
    const TagIcon &shownImage() const;
    // A white fill: the bordered, transparent look.
    bool isPlain() const { return backgroundColor == QColor(Qt::white); }

private:
    QString m_defaultTitle;
    TagIcon m_defaultImage;
};

using TagsItemsTaskMVCPtr = TagsItemsTaskMVC::Ptr;

// The panel's default buttons by kind; `customer` has none.
using BaseTags = std::map<TagsProperty, TagsItemsTaskMVCPtr>;

} // namespace velmora
