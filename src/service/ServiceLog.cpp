/*
 * Defines the two log categories, named "api" and "keychain" in log output.
 */
#include "service/ServiceLog.h"

#include "base/Log.h"

SAYVO_LOGGING_CATEGORY(lcApi, "api")
SAYVO_LOGGING_CATEGORY(lcKeychain, "keychain")
