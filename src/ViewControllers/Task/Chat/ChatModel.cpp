/*
 * Keeps one chat's rows in a vector with a uid-to-row index and turns each snapshot passed to
 * setRows into the narrowest model signals: per-row changes, appends, or a reset. Transient state
 * (quote, reveal, blink, progress, local deletions) lives beside the rows, keyed by uid or file
 * uid, and stateAt folds it with voice playback into a ChatRowState on every read. State-only
 * changes emit dataChanged with StateRole alone, so views redraw without measuring again.
 */
#include "ViewControllers/Task/Chat/ChatModel.h"

#include "ViewControllers/Task/Chat/VoicePlayback.h"

#include <iterator>

namespace velmora {

namespace {

// What a bubble shows: a change of any of these redraws (and re-measures) the row.
bool sameContent(const ChatBubbleRow &a, const ChatBubbleRow &b)
{
    // The creator photo is compared by its cache key, not by its pixels.
    return a.kind == b.kind && a.uid == b.uid && a.creatorEmail == b.creatorEmail
        && a.creatorName == b.creatorName && a.own == b.own && a.createDate == b.createDate
        && a.text == b.text && a.deleted == b.deleted && a.quoteUid == b.quoteUid
        && a.quoteFound == b.quoteFound && a.quoteAuthor == b.quoteAuthor && a.quoteText == b.quoteText
        && a.fileUid == b.fileUid && a.fileVersion == b.fileVersion && a.fileName == b.fileName && a.fileSize == b.fileSize
        && a.downloaded == b.downloaded && a.fileKind == b.fileKind && a.pictureSize == b.pictureSize
        && a.localPath == b.localPath && a.thumbnailPath == b.thumbnailPath
        && a.voicePath == b.voicePath && a.creatorPhoto.cacheKey() == b.creatorPhoto.cacheKey();
}

} // namespace

ChatModel::ChatModel(VoicePlayback *playback, QString keyPrefix, QObject *parent)
    : QAbstractListModel(parent)
    , m_playback(playback)
    , m_keyPrefix(std::move(keyPrefix))
{
    // Without playback no voice signals arrive, and stateAt leaves the voice fields at their
    // defaults.
    if (playback)
        connect(playback, &VoicePlayback::changed, this, &ChatModel::onPlaybackChanged);
}

int ChatModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChatModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ChatBubbleRow &row = m_rows[size_t(index.row())];
    switch (role) {
    case RowRole:
        return QVariant::fromValue(row);
    case StateRole:
        return QVariant::fromValue(stateAt(index.row()));
    case UidRole:
        return row.uid;
    case Qt::DisplayRole:
        return row.kind == ChatBubbleRow::Kind::Message ? row.text : row.fileName;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(RowRole, "row");
    names.insert(StateRole, "state");
    names.insert(UidRole, "uid");
    return names;
}

const ChatBubbleRow *ChatModel::rowAt(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? &m_rows[size_t(row)] : nullptr;
}

const ChatBubbleRow *ChatModel::previousOf(int row) const
{
    return rowAt(row - 1);
}

ChatRowState ChatModel::stateAt(int row) const
{
    ChatRowState state;
    const ChatBubbleRow *r = rowAt(row);
    if (!r)
        return state;
    state.quoted = !m_quoteUid.isEmpty() && m_quoteUid == r->uid;
    state.revealed = m_revealed.contains(r->uid);
    state.blink = !m_blinkUid.isEmpty() && m_blinkUid == r->uid;
    // Download progress is read only for file rows; -1 means there is none.
    if (r->kind != ChatBubbleRow::Kind::Message)
        state.progress = m_progress.value(r->fileUid, -1.f);
    // Voice state is read only for audio rows, keyed by prefix plus uid, and only while the
    // playback object still exists.
    if (m_playback && r->fileKind == ChatBubbleRow::FileKind::Audio) {
        const QString key = voiceKey(*r);
        state.voiceLoaded = m_playback->isLoaded(key);
        state.voicePlaying = m_playback->isPlaying(key);
        state.voiceCannotPlay = m_playback->cannotPlay(key);
        state.voicePosition = m_playback->position(key);
        state.voiceDuration = m_playback->duration(key);
        state.sliderValue = m_playback->sliderValue(key);
    }
    return state;
}

int ChatModel::rowOfUid(const QString &uid) const
{
    return m_byUid.value(uid, -1);
}

int ChatModel::rowOfFileUid(const QString &fileUid) const
{
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (m_rows[size_t(i)].kind != ChatBubbleRow::Kind::Message && m_rows[size_t(i)].fileUid == fileUid)
            return i;
    return -1;
}

void ChatModel::setRows(std::vector<ChatBubbleRow> rows)
{
    // A deletion made here shows until the database's row says so too.
    if (!m_deletedHere.isEmpty()) {
        // Each entry holds the deleted flag the database last gave. Once a snapshot says deleted,
        // the entry is dropped; until then the stored flag is refreshed and the row is forced to
        // show deleted. Example: after a mark here, a snapshot that still says false keeps false
        // in the entry and the row shows deleted.
        for (ChatBubbleRow &row : rows) {
            const auto here = m_deletedHere.find(row.uid);
            if (here == m_deletedHere.end())
                continue;
            *here = row.deleted;
            if (row.deleted)
                m_deletedHere.erase(here);
            else
                row.deleted = true;
        }
    }
    const size_t common = std::min(rows.size(), m_rows.size());
    bool samePrefix = true;
    // The old rows must be a prefix of the new ones by uid and kind; any move, swap or shrink
    // resets the model and rebuilds the uid index.
    for (size_t i = 0; i < common && samePrefix; ++i)
        samePrefix = rows[i].uid == m_rows[i].uid && rows[i].kind == m_rows[i].kind;
    if (!samePrefix || rows.size() < m_rows.size()) {
        beginResetModel();
        m_rows = std::move(rows);
        m_byUid.clear();
        for (int i = 0; i < int(m_rows.size()); ++i)
            m_byUid.insert(m_rows[size_t(i)].uid, i);
        endResetModel();
        return;
    }
    std::vector<int> changed;
    for (size_t i = 0; i < common; ++i) {
        if (!sameContent(rows[i], m_rows[i])) {
            m_rows[i] = rows[i];
            changed.push_back(int(i));
        }
    }
    // The row below a changed one may gain or lose its day header or author line.
    for (int i : changed) {
        emitRow(i);
        // Only neighbours inside the old range are emitted; rows past it arrive through the insert
        // below.
        if (size_t(i + 1) < common)
            emitRow(i + 1);
    }
    if (rows.size() > common) {
        // The new uids enter the index before endInsertRows, so code reacting to the insert can
        // already look them up.
        beginInsertRows(QModelIndex(), int(common), int(rows.size()) - 1);
        m_byUid.reserve(qsizetype(rows.size()));
        for (size_t i = common; i < rows.size(); ++i)
            m_byUid.insert(rows[i].uid, int(i));
        if (common == 0) {
            // A chat's first rows (its opening): taken whole, not row by row into a growing list.
            m_rows = std::move(rows);
        } else {
            m_rows.reserve(rows.size());
            std::move(rows.begin() + ptrdiff_t(common), rows.end(), std::back_inserter(m_rows));
        }
        endInsertRows();
    }
}

void ChatModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_byUid.clear();
    m_quoteUid.clear();
    m_revealed.clear();
    // Local deletions are forgotten too, so a row marked here shows whatever the next snapshot
    // says.
    m_deletedHere.clear();
    m_blinkUid.clear();
    m_progress.clear();
    endResetModel();
}

void ChatModel::emitRow(int row, bool stateOnly)
{
    // Out-of-range rows, including -1 from a missing uid, are ignored, so callers pass lookups
    // straight in.
    if (row < 0 || row >= int(m_rows.size()))
        return;
    const QModelIndex i = index(row);
    // A state change redraws the row; a content change also measures it again.
    if (stateOnly)
        Q_EMIT dataChanged(i, i, { StateRole });
    else
        Q_EMIT dataChanged(i, i);
}

void ChatModel::setQuoteUid(const QString &uid)
{
    if (uid == m_quoteUid)
        return;
    const int old = rowOfUid(m_quoteUid);
    m_quoteUid = uid;
    // Both the row losing the quote and the one gaining it redraw; an empty uid maps to -1 and is
    // skipped.
    emitRow(old, true);
    emitRow(rowOfUid(uid), true);
}

void ChatModel::reveal(const QString &uid)
{
    if (m_revealed.contains(uid))
        return;
    m_revealed.insert(uid);
    // Emits a full change, so the row is measured again as well as redrawn.
    emitRow(rowOfUid(uid));
}

void ChatModel::markDeleted(const QString &uid)
{
    const int row = rowOfUid(uid);
    if (row < 0)
        return;
    bool &deleted = m_rows[size_t(row)].deleted;
    // Only the first mark records the flag as read; a second mark keeps the earlier value, so
    // unmarkDeleted restores the database's.
    if (!m_deletedHere.contains(uid))
        m_deletedHere.insert(uid, deleted);
    deleted = true;
    emitRow(row);
}

void ChatModel::unmarkDeleted(const QString &uid)
{
    const auto here = m_deletedHere.constFind(uid);
    if (here == m_deletedHere.constEnd())
        return;
    const bool stored = *here;
    m_deletedHere.erase(here);
    const int row = rowOfUid(uid);
    // Nothing is emitted when the row is gone or already shows the stored flag.
    if (row < 0 || m_rows[size_t(row)].deleted == stored)
        return;
    m_rows[size_t(row)].deleted = stored;
    emitRow(row);
}

void ChatModel::setBlink(const QString &uid, bool on)
{
    const QString next = on ? uid : QString();
    if (next == m_blinkUid)
        return;
    const int old = rowOfUid(m_blinkUid);
    m_blinkUid = next;
    emitRow(old, true);
    emitRow(rowOfUid(uid), true);
}

void ChatModel::setProgress(const QString &fileUid, float progress)
{
    // A negative value removes the entry, so progress() returns -1 again; every file row sharing
    // the file uid redraws.
    if (progress < 0)
        m_progress.remove(fileUid);
    else
        m_progress.insert(fileUid, progress);
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (m_rows[size_t(i)].kind != ChatBubbleRow::Kind::Message && m_rows[size_t(i)].fileUid == fileUid)
            emitRow(i, true);
}

void ChatModel::onPlaybackChanged(const QString &key)
{
    if (!key.startsWith(m_keyPrefix))
        return;
    // Keys of other chats are ignored; what follows the prefix is the row's uid, as voiceKey built
    // it.
    emitRow(rowOfUid(key.mid(m_keyPrefix.size())), true);
}

} // namespace velmora
