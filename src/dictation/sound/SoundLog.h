#pragma once

#include <QLoggingCategory>

// The cues' log category.
// lcSound: playing the cues
Q_DECLARE_LOGGING_CATEGORY(lcSound)
