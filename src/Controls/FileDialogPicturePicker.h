#pragma once

#include "Platform/PicturePicker/PicturePicker.h"

namespace velmora {

// The desktop form of the picture picker: a file dialog for images, then a square crop of the
// chosen picture, confirmed in a small dialog.
class FileDialogPicturePicker : public PicturePicker
{
public:
    std::optional<QImage> pickPicture(const QImage &current, QWidget *parent) override;

    // The largest centred square of `image`.
    static QImage squareCrop(const QImage &image);
};

} // namespace velmora
