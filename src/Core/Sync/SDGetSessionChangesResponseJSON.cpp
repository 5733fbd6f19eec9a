#include "Core/Sync/SDGetSessionChangesResponseJSON.h"
