#pragma once

#include <QLoggingCategory>

// The main window's log category.
// lcShell: the main window and its views
Q_DECLARE_LOGGING_CATEGORY(lcShell)
