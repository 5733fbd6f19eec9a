/*
 * Out-of-line definition of the reply contract's virtual destructor.
 */
#include "Core/Sync/SDSoapResponseJSON.h"

namespace velmora {

SDSoapResponseJSON::~SDSoapResponseJSON() = default;

} // namespace velmora
