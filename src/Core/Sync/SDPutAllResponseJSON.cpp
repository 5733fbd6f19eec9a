#include "Core/Sync/SDPutAllResponseJSON.h"
