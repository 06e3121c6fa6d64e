/*
 * Defines the log categories that the Linux backends write under.
 */
#include "platform/linux/LinuxLog.h"

#include "base/Log.h"

SAYVO_LOGGING_CATEGORY(lcDesktop, "desktop")
SAYVO_LOGGING_CATEGORY(lcBluetooth, "bluetooth")
SAYVO_LOGGING_CATEGORY(lcSoundServer, "audio.server")
