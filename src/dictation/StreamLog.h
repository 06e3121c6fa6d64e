#pragma once

#include <QLoggingCategory>

// The dictation stream's log category.
// lcStream: the streaming session with the service
Q_DECLARE_LOGGING_CATEGORY(lcStream)
