#pragma once

#include <QSize>
#include <QString>

class QTemporaryFile;

namespace velmora {

class DataFolder;
class DbQueue;

// Turns a received user photo into the two files of the data folder and records the outcome on
// the person's UserPhotos row: "<user uid>.png", the picture redrawn as a 120 × 120 PNG for
// display, and "<user uid>_orig.png", the bytes exactly as received, whatever their format.
//
// Pictures are decoded with the image reader's allocation limit, so a hostile header cannot make
// the decoder reserve gigabytes. Bytes that are no picture, or a picture that cannot be written,
// end as flag NONE with error code 1 (never left waiting for processing that will not come).
//
// Thread: any; the caller owns the received file. Enters the queue itself.
class SDProcessPhotos
{
public:
    static constexpr QSize kPhotoSize { 120, 120 };
    // The row's error code when the picture can't be decoded or either file can't be written.
    static constexpr int kWriteFailedCode = 1;

    // `received` is a temporary file in the data folder holding the whole reply. On success it
    // has been moved to "<uid>_orig.png" and the row holds flag NONE, the version and both bare
    // names; otherwise nothing is written and the row holds flag NONE and code 1.
    static void processPhoto(QTemporaryFile &received, const QString &email_creator,
        qint32 photoUsn, const QString &fileUid, const DataFolder &folder, DbQueue &queue);
};

} // namespace velmora
