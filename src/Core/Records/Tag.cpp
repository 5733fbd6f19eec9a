/*
 * Stores tags in "tags", with removals in "TagRem", and maps them to and from server dictionaries.
 * Every list reader shares one query that keeps only the signed-in user's tags, sorted by orderInt
 * and then name. The menu form appends a bound limit. The tree forms wrap each tag in a shared
 * pointer and hand the flat list to EntityHasChildren::createTree. Colours come from the optional
 * hex text through RecordIcons and ColorUtils.
 */
#include "Core/Records/Tag.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Records/CreatorRule.h"
#include "Core/Records/LoginList.h"
#include "Core/Records/RecordIcons.h"
#include "Core/Records/RecordIdentity.h"
#include "Core/Records/RecordUidCache.h"
#include "Core/Records/RowRead.h"
#include "Core/Records/SqlJson.h"
#include "Core/Records/TreeWalk.h"
#include "Core/Utils/ColorUtils.h"

namespace velmora {

namespace {

// Built once and reused. The text ends in a space, so tagMenuSql can append "limit ?" directly.
const QString &allTagsSql()
{
    static const QString sql
        = QStringLiteral("select * from tags where creatorIsCurrentUser = 1 order by "
                         "creatorIsCurrentUser desc, orderInt, name ");
    return sql;
}

QString tagMenuSql()
{
    return allTagsSql() + QStringLiteral("limit ? ");
}

// Takes the tags by value and moves each one into its own shared_ptr, because createTree works on
// shared nodes.
std::vector<std::shared_ptr<Tag>> treeOf(std::vector<Tag> tags)
{
    std::vector<std::shared_ptr<Tag>> shared;
    shared.reserve(tags.size());
    for (Tag &t : tags)
        shared.push_back(std::make_shared<Tag>(std::move(t)));
    return EntityHasChildren::createTree(shared);
}

} // namespace

const Tag::Meta &Tag::meta()
{
    static const Meta instance {};
    return instance;
}

QString Tag::Meta::databaseTableName() const
{
    return QStringLiteral("tags");
}

std::optional<QString> Tag::Meta::databaseRemTableName() const
{
    return QStringLiteral("TagRem");
}

std::optional<QString> Tag::Meta::roza() const
{
    return QStringLiteral("RozaTag");
}

QString Tag::Meta::shortLabel() const
{
    return QStringLiteral("tags");
}

void Tag::Meta::createColumns(TableDefinition &t) const
{
    EntityForGrouping::Meta::createColumns(t);
    t.column(FN_creatorEmail, QStringLiteral("TEXT")).notNull();
    t.column(FN_backColor, QStringLiteral("TEXT"));
    t.column(FN_backColorUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_creatorIsCurrentUser, QStringLiteral("BOOLEAN")).notNull().defaults(0);
}

Result<void> Tag::Meta::updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
    QVariantMap &resDic, RESULT_TYPE resType) const
{
    if (Result<void> r = EntityForGrouping::Meta::updateDic(db, inDic, inRow, resDic, resType);
        !r.ok())
        return r;
    if (Result<void> r = updateField(
            inDic, inRow, resDic, resType, QStringLiteral("EmailCreator"), FN_creatorEmail);
        !r.ok())
        return r;
    // A tag without a colour is drawn grey.
    (void)updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_backcolor"),
        QStringLiteral("BackColor"), FN_backColorUsn, FN_backColor);
    // An upload sends only the copied keys; the creator steps below run for every other result
    // type.
    if (resType == RESULT_TYPE::UPLOAD)
        return {};
    // Only UPDATE checks the creator against the stored row, and CreatorRule decides what follows
    // a change.
    if (resType == RESULT_TYPE::UPDATE)
        if (Result<void> r = CreatorRule::applyCreatorChange(
                db, inDic, inRow, databaseTableName(), FN_creatorEmail);
            !r.ok())
            return r;
    // Derived from the creator email in resDic for every non-upload type, UPDATE included.
    CreatorRule::deriveCreatorIsCurrentUser(resDic, FN_creatorEmail);
    return {};
}

// Gets a fresh uid and the signed-in login as creator; creatorIsCurrentUser is set to true
// directly rather than derived.
Tag::Tag(const QString &name, const std::optional<QString> &backColor)
    : Record(RecordIdentity::newUid(), name)
    , m_creatorEmail(RecordIdentity::signedInLogin())
    , m_backColor(backColor)
    , m_creatorIsCurrentUser(true)
{ }

std::vector<Tag> Tag::allTags(DbQueue &queue)
{
    return fetchAll(queue, allTagsSql());
}

std::vector<Tag> Tag::allTags()
{
    return fetchAll(allTagsSql());
}

std::vector<Tag> Tag::getTagsForMenu(DbQueue &queue, int count)
{
    // Returning before the query means the bound limit is never negative, which SQLite would read
    // as no limit at all.
    if (count < 1)
        return {};
    return fetchAll(queue, tagMenuSql(), { count });
}

std::vector<Tag> Tag::getTagsForMenu(int count)
{
    if (count < 1)
        return {};
    return fetchAll(tagMenuSql(), { count });
}

std::vector<std::shared_ptr<Tag>> Tag::allTagsTree(DbQueue &queue)
{
    return treeOf(allTags(queue));
}

Result<std::vector<std::shared_ptr<Tag>>> Tag::allTagsTree(Database &db)
{
    // Runs in the caller's block and passes the error on, whereas the queue forms return an empty
    // list.
    Result<std::vector<Tag>> tags = fetchAll(db, allTagsSql());
    if (!tags.ok())
        return tags.error();
    return treeOf(std::move(tags.value()));
}

std::vector<std::shared_ptr<Tag>> Tag::allTagsTree()
{
    return treeOf(allTags());
}

std::optional<std::vector<Tag>> Tag::tagsFromTagsUidsStr(const std::optional<QString> &uids)
{
    // An absent input and an unfilled cache both give nullopt, which callers can tell apart from
    // an empty vector: an empty vector means the list named no known tag.
    if (!uids)
        return std::nullopt;
    const QStringList parts = LoginList::split(*uids);
    const std::optional<QHash<QString, Tag>> &cache = RecordUidCache<Tag>::shared().map();
    if (!cache)
        return std::nullopt;
    std::vector<Tag> tags;
    for (const QString &uid : parts) {
        const auto it = cache->constFind(uid);
        if (it != cache->constEnd())
            tags.push_back(*it);
    }
    return tags;
}

QColor Tag::backgroundColor() const
{
    return RecordIcons::tintForHex(m_backColor);
}

QColor Tag::foregroundColor() const
{
    // Black is the fallback both when there is no colour and when ColorUtils cannot read the hex
    // text.
    if (m_backColor)
        if (std::optional<QColor> color = ColorUtils::blackOrWhiteByHex(*m_backColor))
            return *color;
    return QColor::fromRgbF(0, 0, 0, 1);
}

QImage Tag::coloredTagImage() const
{
    return coloredTagImage(m_backColor);
}

QImage Tag::coloredTagImage(const std::optional<QString> &hex)
{
    return RecordIcons::tinted(RecordIcons::tagTemplate(), RecordIcons::tintForHex(hex));
}

Result<QStringList> Tag::getSubTagsUids(Database &db, const QStringList &parentUids)
{
    // The parents are bound as one JSON array at ?1, so the statement takes any number of uids
    // without pasting them into it.
    return TreeWalk::descendants(db,
        QStringLiteral("select uid from tags where parentUid in ")
            + SqlJson::inList(QStringLiteral("?1")),
        parentUids);
}

Result<void> Tag::decode(const Row &row)
{
    // All fields are read before any member is assigned, so a failed read leaves the tag's own
    // members as they were. The base is decoded last.
    Result<QString> creatorEmail = RowRead::text(row, FN_creatorEmail);
    if (!creatorEmail.ok())
        return creatorEmail.error();
    Result<std::optional<QString>> backColor = RowRead::optionalText(row, FN_backColor);
    if (!backColor.ok())
        return backColor.error();
    Result<qint32> backColorUsn = RowRead::int32(row, FN_backColorUsn);
    if (!backColorUsn.ok())
        return backColorUsn.error();
    Result<bool> creatorIsCurrentUser = RowRead::boolean(row, FN_creatorIsCurrentUser);
    if (!creatorIsCurrentUser.ok())
        return creatorIsCurrentUser.error();
    m_creatorEmail = *creatorEmail;
    m_backColor = *backColor;
    m_backColorUsn = *backColorUsn;
    m_creatorIsCurrentUser = *creatorIsCurrentUser;
    return EntityForGrouping::decode(row);
}

void Tag::encode(ColumnValues &to) const
{
    EntityForGrouping::encode(to);
    to.put(FN_creatorEmail, m_creatorEmail);
    to.put(FN_backColor, m_backColor ? QVariant(*m_backColor) : QVariant());
    to.put(FN_backColorUsn, m_backColorUsn);
    to.put(FN_creatorIsCurrentUser, m_creatorIsCurrentUser);
}

// Out of line: inlined comparisons of optional texts make GCC warn falsely in callers.
void Tag::setBackColor(const std::optional<QString> &value)
{
    // Goes through changeTracked with backColorUsn, so the colour and its usn change through one
    // call instead of a plain assignment.
    changeTracked(m_backColor, value, m_backColorUsn);
}

} // namespace velmora
