/*
 * Takes files dragged onto the widget. dragEnterEvent checks the data through checkExtension and,
 * on success, lays a styled highlight over the whole view. dragMoveEvent reuses that verdict from
 * m_fileTypeIsOk. A leave or a drop removes the highlight, and a drop filters the files again,
 * keeps the first path and passes the list to filesDropped_handler.
 */
#include "Controls/TaskClipView.h"

#include <QDragEnterEvent>
#include <QMimeData>

#include <filesystem>
#include <system_error>

namespace velmora {

TaskClipView::TaskClipView(QWidget *parent)
    : QWidget(parent)
{
    setAcceptDrops(true);
}

QList<QUrl> TaskClipView::acceptableFiles(const QMimeData &mime)
{
    QList<QUrl> files;
    if (!mime.hasUrls())
        return files;
    for (const QUrl &url : mime.urls()) {
        if (!url.isLocalFile())
            continue;
        // status() follows links, so a link to a regular file counts and a link to a pipe
        // does not; reading a pipe or a device as an attachment would hang or never end.
        std::error_code error;
        const auto status = std::filesystem::status(url.toLocalFile().toStdString(), error);
        if (!error && std::filesystem::is_regular_file(status))
            files.append(url);
    }
    return files;
}

bool TaskClipView::checkExtension(const QMimeData &mime) const
{
    return !acceptableFiles(mime).isEmpty();
}

void TaskClipView::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag with no data or no acceptable file is refused, and the cleared flag makes the later
    // move events refuse it too.
    if (!event->mimeData() || !checkExtension(*event->mimeData())) {
        m_fileTypeIsOk = false;
        event->ignore();
        return;
    }
    m_fileTypeIsOk = true;
    // Removing first keeps at most one highlight if a second enter arrives without a leave.
    removeDragView();
    auto *overlay = new QWidget(this);
    overlay->setObjectName(QStringLiteral("dragView"));
    overlay->setAttribute(Qt::WA_StyledBackground);
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->setStyleSheet(QStringLiteral(
        "#dragView { background: rgba(211, 211, 211, 0.4); border: 6px solid white;"
        " border-radius: 15px; }"));
    overlay->setGeometry(rect());
    overlay->show();
    m_dragView = overlay;
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TaskClipView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!m_fileTypeIsOk) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TaskClipView::dragLeaveEvent(QDragLeaveEvent *event)
{
    removeDragView();
    event->accept();
}

void TaskClipView::dropEvent(QDropEvent *event)
{
    removeDragView();
    // The files are worked out again from the drop's own data, and an empty result refuses the
    // drop.
    const QList<QUrl> files = event->mimeData() ? acceptableFiles(*event->mimeData())
                                                : QList<QUrl>();
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    m_droppedFilePath = files.first().toLocalFile();
    if (filesDropped_handler)
        filesDropped_handler(files);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TaskClipView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_dragView)
        m_dragView->setGeometry(rect());
}

void TaskClipView::removeDragView()
{
    // Deleting a null pointer does nothing, and the QPointer reads null once the overlay is gone.
    delete m_dragView.data();
}

} // namespace velmora
