/*
 * Gives lcRecorder its one definition, under the category name "recorder".
 */
#include "recorder/RecorderLog.h"

#include "base/Log.h"

SAYVO_LOGGING_CATEGORY(lcRecorder, "recorder")
