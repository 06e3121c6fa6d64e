#pragma once

#include <QLoggingCategory>

// The correction learner's log category.
// lcLearning: the correction learner
Q_DECLARE_LOGGING_CATEGORY(lcLearning)
