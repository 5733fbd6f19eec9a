#pragma once

#include "Core/Sync/SDTaskFileDownloaderDelegate.h"

#include <QObject>

#include <functional>

namespace velmora {

// Follows one attachment's download for a chat: the chat draws its rows from a model, so no
// row view can be the downloader's delegate; this object is, and hands progress and the end to
// the chat.
//
// Thread: GUI thread.
class ChatDownloadWatcher : public QObject, public SDTaskFileDownloaderDelegate
{
    Q_OBJECT

public:
    using QObject::QObject;

    std::function<void(float progress)> onProgress;
    std::function<void(const QString &error)> onEnd;

    void taskFileDownloader(SDTaskFileDownloader *, float progress) override
    {
        if (onProgress)
            onProgress(progress);
    }
    void taskFileDownloaderCompleteDownload(SDTaskFileDownloader *, const QString &withError) override
    {
        if (onEnd)
            onEnd(withError);
    }
};

} // namespace velmora
