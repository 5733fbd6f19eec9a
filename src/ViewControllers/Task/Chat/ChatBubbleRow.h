#pragma once

#include <QDateTime>
#include <QImage>
#include <QMetaType>
#include <QSize>
#include <QString>

#include <optional>

namespace velmora {

// One row of a chat (a task's or a card's) as its bubbles draw it: plain values taken from the
// chat's records, so the bubbles know nothing of the panel that shows them.
struct ChatBubbleRow
{
    enum class Kind {
        Message,
        File, // a file with a creation date: the file bubble
        OldFile, // a file without one: the one-line row
    };
    enum class FileKind {
        Other, // icon, name and size
        Image, // a downloaded picture: the preview alone
        Audio, // a voice message: play button and slider
    };

    Kind kind = Kind::Message;
    QString uid; // the message's uid, or the file link's
    QString creatorEmail;
    // The author's display name; absent when no user row names the author (the bubble then
    // shows the e-mail, the quote strip an empty author).
    std::optional<QString> creatorName;
    bool own = false; // written or attached by the signed-in user
    std::optional<QDateTime> createDate; // UTC; a message always has one

    // Messages.
    QString text; // trailing line breaks removed
    bool deleted = false;
    QString quoteUid; // empty: no quote named
    bool quoteFound = false; // the quoted row exists locally
    bool quoteIsFile = false;
    QString quoteAuthor;
    QString quoteText; // the quoted message's text or file's name

    // Files.
    QString ownerUid; // the task (or card) the file is attached to
    QString fileUid;
    qint32 fileVersion = 0;
    QString fileName;
    qint64 fileSize = 0;
    bool downloaded = false; // the version the link names is on this computer
    FileKind fileKind = FileKind::Other;
    QSize pictureSize; // an Image's size in pixels
    QString localPath; // the downloaded file's checked path; empty when not on this computer
    QString thumbnailPath; // the "mini_" picture's checked path, when one exists
    QString voicePath; // a voice message's file: the download, else the own recording
    QImage creatorPhoto; // older rows of other people: the uploader's photo, when stored

    // The name the bubble's author line shows.
    QString authorLine() const { return creatorName.value_or(creatorEmail); }
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::ChatBubbleRow)
