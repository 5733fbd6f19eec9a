/*
 * Gives the card-file link record its table description: the table name, the removal table name,
 * the short label and the columns added to the shared link columns. The two draft-committing
 * helpers pass this class's meta to FileLink, one on a given queue and one on the app's queue.
 * Removing a link notifies the card hooks with the link's uid.
 */
#include "Core/Records/CardFile.h"

#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Records/RecordHooks.h"

namespace velmora {

const CardFile::Meta &CardFile::meta()
{
    // Function-local static: built once, on the first call, and shared by every CardFile.
    static const Meta instance {};
    return instance;
}

QString CardFile::Meta::databaseTableName() const
{
    return QStringLiteral("CardFiles");
}

std::optional<QString> CardFile::Meta::databaseRemTableName() const
{
    return QStringLiteral("CardFileRem");
}

std::optional<QString> CardFile::Meta::roza() const
{
    return QStringLiteral("RozaCardFile");
}

QString CardFile::Meta::shortLabel() const
{
    return QStringLiteral("card_files");
}

void CardFile::Meta::createColumns(TableDefinition &t) const
{
    // The shared link columns are declared first; the lines below add this table's own.
    FileLink::Meta::createColumns(t);
    t.column(FN_cardUid, QStringLiteral("TEXT")).notNull();
    t.column(FN_fileUid, QStringLiteral("TEXT")).notNull();
    t.column(FN_creatorEmail, QStringLiteral("TEXT")).notNull();
    t.column(FN_fileName, QStringLiteral("TEXT")).notNull();
    t.column(FN_fileNameUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_fileSize, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_fileSizeUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_fileVersion, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_fileVersionUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    // Among this table's own columns, createDate is the only one that may hold NULL.
    t.column(FN_createDate, QStringLiteral("DATE"));
}

int CardFile::setAllTempFilesIs0(DbQueue &queue, const QString &cardUid)
{
    return FileLink::setAllTempFilesIs0(&queue, meta(), cardUid);
}

int CardFile::setAllTempFilesIs0(const QString &cardUid)
{
    return FileLink::setAllTempFilesIs0(DatabaseSetup::dbQueue(), meta(), cardUid);
}

void CardFile::didRemoveRecord()
{
    RecordHooks::cardFileRemoved(uid());
}

} // namespace velmora
