#pragma once

#include "ViewControllers/Task/Chat/ChatBubbleRow.h"
#include "ViewControllers/Task/Chat/ChatCellContext.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

#include <vector>

namespace velmora {

class VoicePlayback;

// The rows of one chat (a task's or a card's), in display order: messages, file bubbles and
// older file rows.
// It holds a snapshot taken from the chat's worker (never live data) and the state that
// changes without the rows changing: the row quoted in the input, revealed deleted texts, the
// flash after a quote tap, download progress and voice playback.
//
// A new snapshot becomes precise changes: rows whose values changed, rows added at the end,
// and a reset only when rows moved or went.
//
// Thread: GUI thread.
class ChatModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        RowRole = Qt::UserRole + 1, // ChatBubbleRow
        StateRole, // ChatRowState
        UidRole, // the row's uid
    };

    // `playback` may be null (no voice state); `keyPrefix` names this chat's bubbles there.
    explicit ChatModel(VoicePlayback *playback, QString keyPrefix, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(std::vector<ChatBubbleRow> rows);
    void clear();
    const std::vector<ChatBubbleRow> &rows() const { return m_rows; }
    const ChatBubbleRow *rowAt(int row) const;
    const ChatBubbleRow *previousOf(int row) const;
    ChatRowState stateAt(int row) const;
    int rowOfUid(const QString &uid) const;
    int rowOfFileUid(const QString &fileUid) const;

    void setQuoteUid(const QString &uid);
    QString quoteUid() const { return m_quoteUid; }
    void reveal(const QString &uid);
    bool isRevealed(const QString &uid) const { return m_revealed.contains(uid); }
    // Shows a message as deleted before the database says so.
    void markDeleted(const QString &uid);
    // The deletion was not stored: the row shows what the database holds again.
    void unmarkDeleted(const QString &uid);
    void setBlink(const QString &uid, bool on);
    void setProgress(const QString &fileUid, float progress); // -1 ends it
    float progress(const QString &fileUid) const { return m_progress.value(fileUid, -1.f); }

    QString voiceKey(const ChatBubbleRow &row) const { return m_keyPrefix + row.uid; }

private:
    void emitRow(int row, bool stateOnly = false);
    void onPlaybackChanged(const QString &key);

    QPointer<VoicePlayback> m_playback;
    QString m_keyPrefix;
    std::vector<ChatBubbleRow> m_rows;
    QHash<QString, int> m_byUid;
    QString m_quoteUid;
    QSet<QString> m_revealed;
    QHash<QString, bool> m_deletedHere; // uid -> deleted as last read
    QString m_blinkUid;
    QHash<QString, float> m_progress; // by file uid
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::ChatRowState)
