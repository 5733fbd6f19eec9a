#pragma once

#include <QString>

namespace velmora {

class SDTaskFileDownloader;

// What a view following an attachment download implements (chat cells, the card panel, the
// board's columns). The view passes itself, a QObject that also derives from this interface, as
// the delegate; the download holds it weakly, so a view may die while the download runs.
//
// Thread: both calls arrive on the GUI thread.
class SDTaskFileDownloaderDelegate
{
public:
    virtual ~SDTaskFileDownloaderDelegate() = default;

    // Bytes arrived: `progress` from 0 to 1; 0 is sent once when the request starts.
    virtual void taskFileDownloader(SDTaskFileDownloader *fileDownloader, float progress) = 0;
    // The download ended for this delegate: the empty text after a stored file, otherwise a
    // description of the failure ("Error" when there is nothing better to say). Exactly once per
    // attached delegate.
    virtual void taskFileDownloaderCompleteDownload(
        SDTaskFileDownloader *fileDownloader, const QString &withError)
        = 0;
};

} // namespace velmora
