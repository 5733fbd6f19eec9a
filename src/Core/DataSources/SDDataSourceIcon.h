#pragma once

#include <QImage>
#include <QString>

namespace velmora {

// The icon shown above a task list: a picture of its own (an employee's photo) when `image` is
// not null, else the application image named `name` (empty: no icon). The screens map names to
// their image resources.
struct SDDataSourceIcon
{
    QString name;
    QImage image;

    bool hasImage() const { return !image.isNull(); }
    bool isEmpty() const { return name.isEmpty() && image.isNull(); }
};

} // namespace velmora
