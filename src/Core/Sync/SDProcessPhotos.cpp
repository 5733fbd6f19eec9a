/*
 * Decodes a received user photo, writes a resized PNG copy and the original bytes into the data
 * folder, and records the result on the person's UserPhotos row through the queue. processPhoto
 * resolves both target paths first, then decodes, resizes and saves into a temporary file before
 * moving anything into place. Every failing step goes through failed(), which logs and sets the
 * error code; only a full pass records the version and both names.
 */
#include "Core/Sync/SDProcessPhotos.h"

#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/USER_PHOTO_FLAG.h"
#include "Core/Records/UserPhoto.h"
#include "Core/Sync/DownloadedFile.h"
#include "Core/Utils/ImageUtils.h"

#include <QImage>
#include <QImageReader>
#include <QTemporaryFile>

#include <mutex>

namespace velmora {

namespace {

// The same limit the attachment thumbnails use: the setting is process-wide.
constexpr int kImageAllocationLimitMb = 256;

QImage decode(QTemporaryFile &file)
{
    // call_once sets the process-wide limit exactly once, even when several threads decode their
    // first photo at the same time.
    static std::once_flag limitOnce;
    std::call_once(limitOnce, [] { QImageReader::setAllocationLimit(kImageAllocationLimitMb); });
    // The reader starts at the file's current position, so the file is rewound first; a failed
    // seek returns a null image, which the caller treats as undecodable.
    if (!file.seek(0))
        return {};
    QImageReader reader(&file);
    // The format is judged from the bytes themselves, so whatever format was received can be
    // decoded.
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

void failed(const QString &fileUid, const QString &email_creator, DbQueue &queue)
{
    VLOG_E(QStringLiteral("failed download image email_creator = ") + email_creator);
    UserPhoto::setFlag(queue, fileUid, USER_PHOTO_FLAG::NONE, std::nullopt, std::nullopt,
        std::nullopt, SDProcessPhotos::kWriteFailedCode);
}

} // namespace

void SDProcessPhotos::processPhoto(QTemporaryFile &received, const QString &email_creator,
    qint32 photoUsn, const QString &fileUid, const DataFolder &folder, DbQueue &queue)
{
    const std::optional<QString> pngPath = folder.userPhotoPath(fileUid);
    const std::optional<QString> origPath = folder.userPhotoOriginalPath(fileUid);
    if (!pngPath || !origPath) {
        failed(fileUid, email_creator, queue);
        return;
    }

    const QImage image = decode(received);
    if (image.isNull()) {
        // Not a picture, or one too large to decode: a row left waiting for processing would
        // never be queued again, so the failure is recorded.
        failed(fileUid, email_creator, queue);
        return;
    }

    const QImage small = ImageUtils::resizeImage(image, kPhotoSize);
    QTemporaryFile png(DownloadedFile::temporaryTemplate(folder.rootPath()));
    if (small.isNull() || !png.open() || !small.save(&png, "PNG")) {
        failed(fileUid, email_creator, queue);
        return;
    }
    if (Result<void> r = DownloadedFile::moveIntoPlace(png, *pngPath); !r.ok()) {
        VLOG_E(r.error().detail);
        failed(fileUid, email_creator, queue);
        return;
    }
    // The PNG is moved first, so if this second move fails the PNG is already in place while the
    // row still records the failure.
    if (Result<void> r = DownloadedFile::moveIntoPlace(received, *origPath); !r.ok()) {
        VLOG_E(r.error().detail);
        failed(fileUid, email_creator, queue);
        return;
    }
    // The row stores bare file names built from the uid, not the full paths, and no error code.
    UserPhoto::setFlag(queue, fileUid, USER_PHOTO_FLAG::NONE, photoUsn,
        fileUid + QStringLiteral(".png"), fileUid + QStringLiteral("_orig.png"), std::nullopt);
    VLOG_D(QStringLiteral("success image saved email_creator = ") + email_creator);
}

} // namespace velmora
