#pragma once

#include <QLoggingCategory>

// The recorders' log category.
// lcRecorder: the recorder manager and its links
Q_DECLARE_LOGGING_CATEGORY(lcRecorder)
