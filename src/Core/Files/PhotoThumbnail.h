#pragma once

#include <QImage>
#include <QString>

namespace velmora {

class DataFolder;

// A person's photo as a screen shows it: decoded once, off the GUI thread, straight at the size
// it is drawn (a square `points` wide at `ratio` pixels per point, the middle of the picture),
// so painting never reads a file or scales a full picture.
//
// Thread: any.
class PhotoThumbnail
{
public:
    // The photo `fileName` inside the data folder (a stored name from synced rows: only a bare
    // name inside the folder is read); a null image when there is none or it does not decode.
    static QImage load(const DataFolder &folder, const QString &fileName, int points, qreal ratio);
};

} // namespace velmora
