#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace velmora {

// The chat's pictures, drawn with the painter at any size and ratio instead of shipped as
// bitmaps: file kinds ("docFile", "imageFile", "archiveFile", "pdfFile", "exelFile",
// "icon_navigator_inwork" for audio, "needDownload", "icon_paper_clip"), the uploader
// placeholder ("emp_simple_32"), the voice buttons ("playVoiceMessageBorder",
// "pauseVoiceMessageBorder") and the input's buttons ("microphone", "send", "quote", "close",
// "save", "trash"). An unknown name draws nothing.
//
// Thread: GUI thread.
class ChatIcons
{
public:
    ChatIcons() = delete;

    static void paint(QPainter &painter, const QRectF &rect, const QString &name,
        const QColor &color = QColor(0x6A, 0x6E, 0x76));
    // The picture as an icon for a button, sharp at ratios 1 and 2.
    static QIcon icon(const QString &name, int size, const QColor &color = QColor(0x6A, 0x6E, 0x76));
};

} // namespace velmora
