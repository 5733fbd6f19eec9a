/*
 * Empty default bodies for every observer hook, defined once here, so a subclass overrides only
 * the calls it needs and the rest do nothing.
 */
#include "Core/Sync/ChangeApplyObserver.h"

namespace velmora {

ChangeApplyObserver::~ChangeApplyObserver() = default;

// The parameters are unnamed because the default ignores all of them.
void ChangeApplyObserver::recordWritten(
    const SDRecord::Meta &, qint64, const QString &, const QVariantMap &)
{ }

void ChangeApplyObserver::recordRemoved(const SDRecord::Meta &, const QString &)
{ }

void ChangeApplyObserver::detectAction(
    const SDRecord::Meta &, const QString &, Action, UpdateFlags, const std::optional<QString> &)
{ }

void ChangeApplyObserver::documentWritten(Database &)
{ }

void ChangeApplyObserver::documentCommitted()
{ }

void ChangeApplyObserver::documentRolledBack()
{ }

} // namespace velmora
