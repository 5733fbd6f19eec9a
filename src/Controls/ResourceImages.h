#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace velmora {

// The program's named pictures, read from the "Images" folder of the shipped resources (the
// same root as the language tables): "<name>.png" and, for sharp drawing on high-density
// screens, "<name>@2x.png". Every picture the interface shows comes through here.
//
// GUI thread (pixmaps). Names are the program's own: a name that is not a plain file name (a
// path, "..") gives nothing.
class ResourceImages
{
public:
    ResourceImages() = delete;

    // The shipped "Images" folder.
    static QString folder();

    // The picture for a screen of the given device pixel ratio: the @2x file above ratio 1 when
    // it exists, else the plain file, with its own ratio set so it paints at its size in points.
    // A null pixmap when the picture is missing. Pixmaps are cached, and so is a file found
    // missing: the folders are the program's own and do not change while it runs.
    static QPixmap pixmap(const QString &name, qreal devicePixelRatio);
    // Both resolutions as one icon, so a widget picks the one for the screen it is on.
    static QIcon icon(const QString &name);
    // The plain file of the picture, to be decoded elsewhere (a large picture, off the GUI
    // thread); empty for a name that is not a plain file name.
    static QString plainFile(const QString &name);

    // The same lookups in another folder (tests, pictures next to a data file).
    static QPixmap pixmapFromFolder(const QString &folder, const QString &name,
        qreal devicePixelRatio);
    static QIcon iconFromFolder(const QString &folder, const QString &name);
};

} // namespace velmora
