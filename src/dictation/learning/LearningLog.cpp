/*
 * Defines the logging category lcLearning under the name learning.
 */
#include "dictation/learning/LearningLog.h"

#include "base/Log.h"

SAYVO_LOGGING_CATEGORY(lcLearning, "learning")
