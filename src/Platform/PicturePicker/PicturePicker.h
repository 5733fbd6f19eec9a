#pragma once

#include <QImage>

#include <optional>

class QWidget;

namespace velmora {

// Lets the user choose a picture (the avatar). None: cancelled.
//
// Thread: GUI thread; runs modally.
class PicturePicker
{
public:
    virtual ~PicturePicker() = default;

    virtual std::optional<QImage> pickPicture(const QImage &current, QWidget *parent) = 0;
};

} // namespace velmora
