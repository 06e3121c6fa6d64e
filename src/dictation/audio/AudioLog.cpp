/*
 * Defines the log category "audio" that the capture code writes to.
 */
#include "dictation/audio/AudioLog.h"

#include "base/Log.h"

SAYVO_LOGGING_CATEGORY(lcAudio, "audio")
