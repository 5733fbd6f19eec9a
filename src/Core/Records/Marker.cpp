/*
 * Marker records of the "markers" table: its columns, its removal and Roza table names, the merge
 * of a server dictionary into a row, row decoding and encoding, and lookups of the signed-in
 * user's markers. isUppercase and both colours each have a Usn column beside them. Colours are
 * optional hex texts; when one is absent or gives no colour, drawing uses fixed colours.
 */
#include "Core/Records/Marker.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Records/CreatorRule.h"
#include "Core/Records/RecordIcons.h"
#include "Core/Records/RecordIdentity.h"
#include "Core/Records/RecordUidCache.h"
#include "Core/Records/RowRead.h"
#include "Core/Utils/ColorUtils.h"

namespace velmora {

namespace {

const QString &myMarkersSql()
{
    // The inner join on users with isCurrentUser = 1 keeps only the markers whose creatorEmail is
    // the current user's login, newest orderInt first. The text is built once.
    static const QString sql
        = QStringLiteral("select m.* from markers m inner join users u on m.creatorEmail = u.login "
                         "and u.isCurrentUser = 1 order by orderInt desc");
    return sql;
}

const QString &menuSql()
{
    // Same filter as myMarkersSql(), with no ordering; the bound parameter caps the row count.
    static const QString sql
        = QStringLiteral("select m.* from markers m inner join users u on m.creatorEmail = u.login "
                         "and u.isCurrentUser = 1 limit ? ");
    return sql;
}

} // namespace

const Marker::Meta &Marker::meta()
{
    // A function-local static, so it is built once, on first use.
    static const Meta instance {};
    return instance;
}

QString Marker::Meta::databaseTableName() const
{
    return QStringLiteral("markers");
}

std::optional<QString> Marker::Meta::databaseRemTableName() const
{
    return QStringLiteral("MarkerRem");
}

std::optional<QString> Marker::Meta::roza() const
{
    return QStringLiteral("RozaMarker");
}

QString Marker::Meta::shortLabel() const
{
    return QStringLiteral("markers");
}

void Marker::Meta::createColumns(TableDefinition &t) const
{
    // The base columns come first, then this class's own. The colour texts are nullable, and every
    // other column here is NOT NULL.
    EntityWithName::Meta::createColumns(t);
    t.column(FN_creatorEmail, QStringLiteral("TEXT")).notNull();
    t.column(FN_isUppercase, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_isUppercaseUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_backColor, QStringLiteral("TEXT"));
    t.column(FN_backColorUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_textColor, QStringLiteral("TEXT"));
    t.column(FN_textColorUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_creatorIsCurrentUser, QStringLiteral("BOOLEAN")).notNull().defaults(0);
}

Result<void> Marker::Meta::updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
    QVariantMap &resDic, RESULT_TYPE resType) const
{
    // Each step stops at the first failure, so a bad base field stops the merge before any marker
    // field is touched.
    if (Result<void> r = EntityWithName::Meta::updateDic(db, inDic, inRow, resDic, resType);
        !r.ok())
        return r;
    if (Result<void> r = updateField(
            inDic, inRow, resDic, resType, QStringLiteral("EmailCreator"), FN_creatorEmail);
        !r.ok())
        return r;
    if (Result<void> r = updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_uppercase"),
            QStringLiteral("Uppercase"), FN_isUppercaseUsn, FN_isUppercase);
        !r.ok())
        return r;
    // A marker may have no colours: it is then drawn in the default ones.
    (void)updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_backcolor"),
        QStringLiteral("Backcolor"), FN_backColorUsn, FN_backColor);
    (void)updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_forecolor"),
        QStringLiteral("Forecolor"), FN_textColorUsn, FN_textColor);
    // An upload stops here, before the creator rule and the derived creatorIsCurrentUser flag run.
    if (resType == RESULT_TYPE::UPLOAD)
        return {};
    // Only an update passes a creator change through CreatorRule before the flag is derived.
    if (resType == RESULT_TYPE::UPDATE)
        if (Result<void> r = CreatorRule::applyCreatorChange(
                db, inDic, inRow, databaseTableName(), FN_creatorEmail);
            !r.ok())
            return r;
    // Recomputed from the creator email for every non-upload merge, so the stored flag follows the
    // signed-in login.
    CreatorRule::deriveCreatorIsCurrentUser(resDic, FN_creatorEmail);
    return {};
}

// A new marker gets a fresh uid and the signed-in login as creator. The creator flag is set to
// true directly, without a query.
Marker::Marker(const QString &name, bool isUppercase, const std::optional<QString> &backColor,
    const std::optional<QString> &textColor)
    : Record(RecordIdentity::newUid(), name)
    , m_creatorEmail(RecordIdentity::signedInLogin())
    , m_isUppercase(isUppercase)
    , m_backColor(backColor)
    , m_textColor(textColor)
    , m_creatorIsCurrentUser(true)
{ }

std::vector<Marker> Marker::allMyMarkers(DbQueue &queue)
{
    // The overloads share one query: this one goes through a DbQueue, the next reports errors
    // through Result, and the third uses the default connection.
    return fetchAll(queue, myMarkersSql());
}

Result<std::vector<Marker>> Marker::allMyMarkers(Database &db)
{
    return fetchAll(db, myMarkersSql());
}

std::vector<Marker> Marker::allMyMarkers()
{
    return fetchAll(myMarkersSql());
}

std::vector<Marker> Marker::getMarkersForMenu(DbQueue &queue, int count)
{
    // A count of 0 or below returns an empty list without running the query.
    if (count < 1)
        return {};
    return fetchAll(queue, menuSql(), { count });
}

std::vector<Marker> Marker::getMarkersForMenu(int count)
{
    if (count < 1)
        return {};
    return fetchAll(menuSql(), { count });
}

std::optional<Marker> Marker::markerFromMarkerUid(const std::optional<QString> &uid)
{
    // No uid means no marker. Otherwise the lookup goes through the shared uid cache, not a query.
    if (!uid)
        return std::nullopt;
    return RecordUidCache<Marker>::shared().find(*uid);
}

QColor Marker::backgroundColor() const
{
    // A colour is used only when the hex is present and colorFromHex gives a colour. Otherwise the
    // diary cell colour E8F1FB is returned, not white from defaultBackgroundColor().
    if (m_backColor)
        if (std::optional<QColor> color = ColorUtils::colorFromHex(*m_backColor, 1.0))
            return *color;
    return backgroundDiaryCellColor();
}

QColor Marker::foregroundColor(double alpha) const
{
    // `alpha` is applied to the stored colour and to the black fallback alike; for example, 0.5
    // gives half-transparent black when no colour is set.
    if (m_textColor)
        if (std::optional<QColor> color = ColorUtils::colorFromHex(*m_textColor, alpha))
            return *color;
    return QColor::fromRgbF(0, 0, 0, float(alpha));
}

QColor Marker::defaultBackgroundColor()
{
    return QColor(Qt::white);
}

QColor Marker::defaultForegroundColor()
{
    return QColor(Qt::black);
}

QColor Marker::backgroundDiaryCellColor()
{
    return QColor(0xE8, 0xF1, 0xFB);
}

QString Marker::defaultMarkerUid()
{
    return QStringLiteral("default");
}

QImage Marker::coloredMarkerImage() const
{
    return coloredMarkerImage(m_backColor);
}

QImage Marker::coloredMarkerImage(const std::optional<QString> &hex)
{
    // The icon is tinted from the hex; an absent back colour is passed on as it is.
    return RecordIcons::marker(RecordIcons::tintForHex(hex));
}

Result<void> Marker::decode(const Row &row)
{
    // Every field is read into a local first, and each failure returns at once.
    Result<QString> creatorEmail = RowRead::text(row, FN_creatorEmail);
    if (!creatorEmail.ok())
        return creatorEmail.error();
    Result<bool> isUppercase = RowRead::boolean(row, FN_isUppercase);
    if (!isUppercase.ok())
        return isUppercase.error();
    Result<qint32> isUppercaseUsn = RowRead::int32(row, FN_isUppercaseUsn);
    if (!isUppercaseUsn.ok())
        return isUppercaseUsn.error();
    Result<std::optional<QString>> backColor = RowRead::optionalText(row, FN_backColor);
    if (!backColor.ok())
        return backColor.error();
    Result<qint32> backColorUsn = RowRead::int32(row, FN_backColorUsn);
    if (!backColorUsn.ok())
        return backColorUsn.error();
    Result<std::optional<QString>> textColor = RowRead::optionalText(row, FN_textColor);
    if (!textColor.ok())
        return textColor.error();
    Result<qint32> textColorUsn = RowRead::int32(row, FN_textColorUsn);
    if (!textColorUsn.ok())
        return textColorUsn.error();
    Result<bool> creatorIsCurrentUser = RowRead::boolean(row, FN_creatorIsCurrentUser);
    if (!creatorIsCurrentUser.ok())
        return creatorIsCurrentUser.error();
    // Assigned only after every read succeeded, so a failed read leaves all of the marker's own
    // fields unchanged. The base fields are decoded afterwards.
    m_creatorEmail = *creatorEmail;
    m_isUppercase = *isUppercase;
    m_isUppercaseUsn = *isUppercaseUsn;
    m_backColor = *backColor;
    m_backColorUsn = *backColorUsn;
    m_textColor = *textColor;
    m_textColorUsn = *textColorUsn;
    m_creatorIsCurrentUser = *creatorIsCurrentUser;
    return EntityWithName::decode(row);
}

void Marker::encode(ColumnValues &to) const
{
    EntityWithName::encode(to);
    to.put(FN_creatorEmail, m_creatorEmail);
    to.put(FN_isUppercase, m_isUppercase);
    to.put(FN_isUppercaseUsn, m_isUppercaseUsn);
    // An absent colour is written as a null value, matching the nullable column.
    to.put(FN_backColor, m_backColor ? QVariant(*m_backColor) : QVariant());
    to.put(FN_backColorUsn, m_backColorUsn);
    to.put(FN_textColor, m_textColor ? QVariant(*m_textColor) : QVariant());
    to.put(FN_textColorUsn, m_textColorUsn);
    to.put(FN_creatorIsCurrentUser, m_creatorIsCurrentUser);
}

// Out of line: inlined comparisons of optional texts make GCC warn falsely in callers.
void Marker::setBackColor(const std::optional<QString> &value)
{
    // Passes the value together with m_backColorUsn to changeTracked, as setTextColor does with
    // m_textColorUsn.
    changeTracked(m_backColor, value, m_backColorUsn);
}

void Marker::setTextColor(const std::optional<QString> &value)
{
    changeTracked(m_textColor, value, m_textColorUsn);
}

} // namespace velmora
