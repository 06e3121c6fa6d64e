#pragma once

#include <QLoggingCategory>

// The pages' log category.
// lcPages: the main window's pages and their models
Q_DECLARE_LOGGING_CATEGORY(lcPages)
