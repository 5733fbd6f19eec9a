#include "Core/Sync/SDProcessAllResponseJSON.h"
