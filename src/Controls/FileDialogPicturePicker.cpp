/*
 * Lets the person choose a picture file, reads it with the orientation stored in the file applied,
 * and crops it to its largest centred square. It then asks for confirmation in a modal dialog
 * showing that square at most 240 points across. pickPicture returns the square only when that
 * dialog is accepted; a cancelled file dialog, an unreadable file or a cancelled confirmation each
 * return nothing. The current picture passed in is not used.
 */
#include "Controls/FileDialogPicturePicker.h"

#include "Controls/ImageHelpers.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace velmora {

QImage FileDialogPicturePicker::squareCrop(const QImage &image)
{
    if (image.isNull())
        return image;
    // Example: a 400×300 image gives side 300 and copies from x 50, y 0, so equal margins are cut
    // from the longer side.
    const int side = qMin(image.width(), image.height());
    return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

std::optional<QImage> FileDialogPicturePicker::pickPicture(const QImage &, QWidget *parent)
{
    const QString path = QFileDialog::getOpenFileName(parent, SDLoc::STR_PICTURE_CHOOSER_TITLE(),
        QString(),
        ImageHelpers::pictureNameFilter(QStringLiteral("*.png *.jpg *.jpeg *.bmp *.gif *.webp")));
    if (path.isEmpty())
        return std::nullopt;
    QImageReader reader(path);
    // Applies the file's orientation before the crop, so the square is cut from the picture as it
    // is seen.
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull())
        return std::nullopt;
    const QImage square = squareCrop(picture);

    QDialog dialog(parent);
    auto *layout = new QVBoxLayout(&dialog);
    auto *preview = new QLabel(&dialog);
    preview->setPixmap(QPixmap::fromImage(
        square.scaled(240, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    preview->setAlignment(Qt::AlignCenter);
    layout->addWidget(preview);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return square;
}

} // namespace velmora
