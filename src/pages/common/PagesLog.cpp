/*
 * Defines the log category that the header declares for the pages.
 */
#include "pages/common/PagesLog.h"

#include "base/Log.h"

SAYVO_LOGGING_CATEGORY(lcPages, "pages")
