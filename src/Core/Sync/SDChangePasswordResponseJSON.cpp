#include "Core/Sync/SDChangePasswordResponseJSON.h"
