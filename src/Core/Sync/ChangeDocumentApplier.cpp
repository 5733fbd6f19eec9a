/*
 * Declares the destructor out of line, so the polymorphic interface has a home translation unit.
 */
#include "Core/Sync/ChangeDocumentApplier.h"

namespace velmora {

ChangeDocumentApplier::~ChangeDocumentApplier() = default;

} // namespace velmora
