#pragma once

#include "Core/Records/EntityWithName.h"
#include "Core/Records/Record.h"

#include <QColor>
#include <QImage>

#include <optional>
#include <vector>

namespace velmora {

class DbQueue;

// A coloured, named mark of which a task carries at most one; the uid "default" stands for no
// marker.
class Marker : public Record<Marker, EntityWithName>
{
public:
    class Meta : public EntityWithName::Meta
    {
    public:
        QString databaseTableName() const override;
        std::optional<QString> databaseRemTableName() const override;
        std::optional<QString> roza() const override;
        QString shortLabel() const override;
        void createColumns(TableDefinition &t) const override;
        // The bases' keys ("Order", "Name"), then "EmailCreator" (INSERT only), "Uppercase",
        // "Backcolor" and "Forecolor" (the colours' failures dropped). An UPDATE naming another
        // creator deletes the row and asks for a full sync; an INSERT derives
        // creatorIsCurrentUser.
        Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
            QVariantMap &resDic, RESULT_TYPE resType) const override;
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_creatorEmail { "creatorEmail" };
    static constexpr QLatin1String FN_isUppercase { "isUppercase" };
    static constexpr QLatin1String FN_isUppercaseUsn { "isUppercaseUsn" };
    static constexpr QLatin1String FN_backColor { "backColor" };
    static constexpr QLatin1String FN_backColorUsn { "backColorUsn" };
    static constexpr QLatin1String FN_textColor { "textColor" };
    static constexpr QLatin1String FN_textColorUsn { "textColorUsn" };
    static constexpr QLatin1String FN_creatorIsCurrentUser { "creatorIsCurrentUser" };

    // A new, unsaved marker of the signed-in user.
    Marker(const QString &name, bool isUppercase, const std::optional<QString> &backColor,
        const std::optional<QString> &textColor);
    explicit Marker(DecodeTag tag)
        : Record(tag)
    { }

    const QString &creatorEmail() const { return m_creatorEmail; }
    void setCreatorEmail(const QString &value) { m_creatorEmail = value; }
    bool isUppercase() const { return m_isUppercase; }
    // The three follow the change rule (absent counts as a value).
    void setIsUppercase(bool value) { changeTracked(m_isUppercase, value, m_isUppercaseUsn); }
    qint32 isUppercaseUsn() const { return m_isUppercaseUsn; }
    void setIsUppercaseUsn(qint32 value) { m_isUppercaseUsn = value; }
    const std::optional<QString> &backColor() const { return m_backColor; }
    void setBackColor(const std::optional<QString> &value);
    qint32 backColorUsn() const { return m_backColorUsn; }
    void setBackColorUsn(qint32 value) { m_backColorUsn = value; }
    const std::optional<QString> &textColor() const { return m_textColor; }
    void setTextColor(const std::optional<QString> &value);
    qint32 textColorUsn() const { return m_textColorUsn; }
    void setTextColorUsn(qint32 value) { m_textColorUsn = value; }
    bool creatorIsCurrentUser() const { return m_creatorIsCurrentUser; }
    void setCreatorIsCurrentUser(bool value) { m_creatorIsCurrentUser = value; }

    // The markers whose creator is the login of the users row flagged as the signed-in user,
    // highest order value first. Empty on failure (logged).
    static std::vector<Marker> allMyMarkers(DbQueue &queue);
    static Result<std::vector<Marker>> allMyMarkers(Database &db);
    static std::vector<Marker> allMyMarkers();
    // The first `count` of the signed-in user's markers (none for a count below 1).
    static std::vector<Marker> getMarkersForMenu(DbQueue &queue, int count);
    static std::vector<Marker> getMarkersForMenu(int count);

    // The marker from the class-wide cache (see RecordUidCache); absent for an absent uid
    // (without starting the cache), before the first refresh and for an unknown uid. Main thread.
    static std::optional<Marker> markerFromMarkerUid(const std::optional<QString> &uid);

    // The marker's colour, or the day planner's cell colour when it has none.
    QColor backgroundColor() const;
    // The text colour at `alpha`, or black at `alpha`.
    QColor foregroundColor(double alpha = 1.0) const;
    static QColor defaultBackgroundColor();
    static QColor defaultForegroundColor();
    // The colour the day planner draws its cells in (the palette's "backgroundDiaryCell").
    static QColor backgroundDiaryCellColor();
    // "default": the marker uid of a task without marker.
    static QString defaultMarkerUid();
    QImage coloredMarkerImage() const;
    // The marker icon tinted with the colour of the hex text (grey when absent or unreadable).
    static QImage coloredMarkerImage(const std::optional<QString> &hex);

    Result<void> decode(const Row &row) override;
    void encode(ColumnValues &to) const override;

private:
    QString m_creatorEmail;
    bool m_isUppercase = false;
    qint32 m_isUppercaseUsn = 0;
    std::optional<QString> m_backColor;
    qint32 m_backColorUsn = 0;
    std::optional<QString> m_textColor;
    qint32 m_textColorUsn = 0;
    bool m_creatorIsCurrentUser = false;
};

} // namespace velmora
