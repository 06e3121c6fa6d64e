/*
 * Builds the error's text once in UTF-8, so what() can return a pointer without allocating.
 */
#include "platform/BlePeripheral.h"

// m_what converts the member, because the parameter is already moved from.
BleError::BleError(QString description)
    : m_description(std::move(description))
    , m_what(m_description.toUtf8())
{
}
