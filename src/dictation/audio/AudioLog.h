#pragma once

#include <QLoggingCategory>

// The capture's log category.
// lcAudio: microphone capture
Q_DECLARE_LOGGING_CATEGORY(lcAudio)
