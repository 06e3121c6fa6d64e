#pragma once

#include <QLoggingCategory>

// The service client's log categories.
// lcApi: calls to the service and their failures
// lcKeychain: the secret store
Q_DECLARE_LOGGING_CATEGORY(lcApi)
Q_DECLARE_LOGGING_CATEGORY(lcKeychain)
