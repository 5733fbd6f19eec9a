#pragma once

#include "Core/Records/EntityForGrouping.h"
#include "Core/Records/Record.h"

#include <QColor>
#include <QImage>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class DbQueue;

// A coloured label attached to tasks (a task keeps its tags' uids joined by ".."); tags form a
// tree. Only tags the signed-in user created are offered in lists and menus.
class Tag : public Record<Tag, EntityForGrouping>
{
public:
    class Meta : public EntityForGrouping::Meta
    {
    public:
        QString databaseTableName() const override;
        std::optional<QString> databaseRemTableName() const override;
        std::optional<QString> roza() const override;
        QString shortLabel() const override;
        void createColumns(TableDefinition &t) const override;
        // The bases' keys, then "EmailCreator" (INSERT only) and "BackColor" (its failure
        // dropped). An UPDATE naming another creator deletes the row and asks for a full sync;
        // an INSERT derives creatorIsCurrentUser.
        Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
            QVariantMap &resDic, RESULT_TYPE resType) const override;
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_creatorEmail { "creatorEmail" };
    static constexpr QLatin1String FN_backColor { "backColor" };
    static constexpr QLatin1String FN_backColorUsn { "backColorUsn" };
    static constexpr QLatin1String FN_creatorIsCurrentUser { "creatorIsCurrentUser" };

    // A new, unsaved tag of the signed-in user.
    Tag(const QString &name, const std::optional<QString> &backColor);
    explicit Tag(DecodeTag tag)
        : Record(tag)
    { }

    const QString &creatorEmail() const { return m_creatorEmail; }
    void setCreatorEmail(const QString &value) { m_creatorEmail = value; }
    const std::optional<QString> &backColor() const { return m_backColor; }
    // Follows the change rule (absent counts as a value; texts compare exactly).
    void setBackColor(const std::optional<QString> &value);
    qint32 backColorUsn() const { return m_backColorUsn; }
    void setBackColorUsn(qint32 value) { m_backColorUsn = value; }
    bool creatorIsCurrentUser() const { return m_creatorIsCurrentUser; }
    void setCreatorIsCurrentUser(bool value) { m_creatorIsCurrentUser = value; }

    // The signed-in user's tags by order value and name; empty on failure (logged).
    static std::vector<Tag> allTags(DbQueue &queue);
    static std::vector<Tag> allTags();
    // The first `count` of them (none for a count below 1).
    static std::vector<Tag> getTagsForMenu(DbQueue &queue, int count);
    static std::vector<Tag> getTagsForMenu(int count);
    // allTags() as trees.
    static std::vector<std::shared_ptr<Tag>> allTagsTree(DbQueue &queue);
    static Result<std::vector<std::shared_ptr<Tag>>> allTagsTree(Database &db);
    static std::vector<std::shared_ptr<Tag>> allTagsTree();

    // The tags named by a ".."-joined uid list, from the class-wide cache, in list order
    // (duplicates kept, unknown uids skipped). Absent for an absent list, before the cache's
    // first refresh and while there is no tag at all. Main thread only.
    static std::optional<std::vector<Tag>> tagsFromTagsUidsStr(const std::optional<QString> &uids);

    // The tag's colour, or the grey of white level 0.5.
    QColor backgroundColor() const;
    // Black or white, whichever reads on the tag's colour; black without a colour.
    QColor foregroundColor() const;
    QImage coloredTagImage() const;
    // The tag icon tinted with the colour of the hex text (grey when absent or unreadable).
    static QImage coloredTagImage(const std::optional<QString> &hex);

    // Inside the caller's block: the uids of all descendant tags, children first, cycle-safe.
    static Result<QStringList> getSubTagsUids(Database &db, const QStringList &parentUids);

    Result<void> decode(const Row &row) override;
    void encode(ColumnValues &to) const override;

private:
    QString m_creatorEmail;
    std::optional<QString> m_backColor;
    qint32 m_backColorUsn = 0;
    bool m_creatorIsCurrentUser = false;
};

} // namespace velmora
