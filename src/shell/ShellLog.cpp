/*
 * Defines the lcShell logging category under the name "shell".
 */
#include "shell/ShellLog.h"

#include "base/Log.h"

SAYVO_LOGGING_CATEGORY(lcShell, "shell")
