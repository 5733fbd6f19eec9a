/*
 * Builds edit outcomes for the screens and finds which encoded columns differ between two states
 * of one record, which is the column list RecordEdit writes.
 */
#include "Core/Records/RecordEdit.h"

#include "Core/Localization/SDLoc.h"

namespace velmora {

QString EditOutcome::goneMessage()
{
    return SDLoc::STR_EDIT_RECORD_GONE();
}

QString EditOutcome::failedMessage()
{
    return SDLoc::STR_EDIT_NOT_SAVED();
}

EditOutcome EditOutcome::judged(
    Kind kind, const QString &message, bool mayClear, const QString &reason)
{
    EditOutcome outcome;
    outcome.kind = kind;
    // A Written or Unchanged outcome returns here with empty texts and mayClear false, whatever
    // arguments were passed.
    if (outcome.ok())
        return outcome;
    // Only a Gone outcome without a message falls back to the standard text; detail keeps the
    // caller's raw message, so it stays empty in that case.
    outcome.message = message.isEmpty() && kind == Kind::Gone ? goneMessage() : message;
    outcome.detail = message;
    outcome.mayClear = mayClear;
    outcome.reason = reason;
    return outcome;
}

QStringList changedColumns(const SDRecord &before, const SDRecord &after)
{
    SDRecord::ColumnValues was;
    before.encode(was);
    SDRecord::ColumnValues now;
    after.encode(now);
    // One record class encodes its columns in one order; by name otherwise.
    const bool sameOrder = was.columns() == now.columns();
    QStringList changed;
    // The loop walks the new state's columns, so a column present only in the earlier state is
    // never reported.
    for (qsizetype i = 0; i < now.columns().size(); ++i) {
        const QString &column = now.columns()[i];
        if (column == SDRecord::FN_id)
            continue;
        const QVariant &value = now.values()[i];
        // When the orders differ, a column the earlier state lacks always counts as changed.
        if (!sameOrder && !was.contains(column)) {
            changed << column;
            continue;
        }
        const QVariant old = sameOrder ? was.values()[i] : was.value(column);
        // NULL and the empty text are different stored values.
        if (value != old || value.isNull() != old.isNull())
            changed << column;
    }
    return changed;
}

} // namespace velmora
