#pragma once

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QMimeData;

namespace velmora {

// The area around the chat list of the task panel and of the card panel that takes files
// dragged in from outside. While an acceptable drag is over it a highlight covers it; a drop
// hands every dropped local regular file (never folders, pipes or devices) to the panel that
// owns this view, through `filesDropped_handler`, which that panel sets.
//
// GUI thread only.
class TaskClipView : public QWidget
{
    Q_OBJECT

public:
    explicit TaskClipView(QWidget *parent = nullptr);

    // The files of a drag or drop this view takes: local paths that name regular files (links
    // to them count), in the order given.
    static QList<QUrl> acceptableFiles(const QMimeData &mime);
    // Whether a drag carries at least one file this view takes.
    virtual bool checkExtension(const QMimeData &mime) const;

    std::function<void(const QList<QUrl> &files)> filesDropped_handler;

    // The highlight over the view while an acceptable drag is over it.
    QWidget *dragView() const { return m_dragView; }
    bool fileTypeIsOk() const { return m_fileTypeIsOk; }
    // The path of the first file of the last drop.
    QString droppedFilePath() const { return m_droppedFilePath; }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void removeDragView();

    QPointer<QWidget> m_dragView;
    bool m_fileTypeIsOk = false;
    QString m_droppedFilePath;
};

} // namespace velmora
