#include "Core/Sync/SDClearSessionChangesResponseJSON.h"
