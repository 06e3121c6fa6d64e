/*
 * Defines the logging category that receives the streaming session's debug messages.
 */
#include "dictation/StreamLog.h"

#include "base/Log.h"

SAYVO_LOGGING_CATEGORY(lcStream, "stream")
