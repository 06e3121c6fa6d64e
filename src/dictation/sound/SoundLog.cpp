/*
 * Defines the log category that the cue playback code writes to.
 */
#include "dictation/sound/SoundLog.h"

#include "base/Log.h"

SAYVO_LOGGING_CATEGORY(lcSound, "sound")
