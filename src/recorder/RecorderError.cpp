/*
 * Builds a recorder error together with its user-facing sentence, stored as UTF-8 at construction
 * so that what() only has to return a pointer.
 */
#include "recorder/RecorderError.h"

// description() reads m_kind and m_code, so both must stay declared before m_what. A code given
// with another kind is dropped to 0.
RecorderError::RecorderError(Kind kind, quint8 code)
    : m_kind(kind)
    , m_code(kind == Kind::device ? code : 0)
    , m_what(description().toUtf8())
{
}

QString RecorderError::description() const
{
    switch (m_kind) {
    case Kind::device:
        return QStringLiteral("The recorder reported error %1.").arg(m_code);
    case Kind::timeout:
        return QStringLiteral("The recorder didn't answer.");
    case Kind::disconnected:
        return QStringLiteral("The recorder disconnected.");
    case Kind::notTheRecorder:
        return QStringLiteral("This isn't the recorder Sayvo paired with.");
    case Kind::refused:
        return QStringLiteral("The recorder refused the connection.");
    case Kind::unavailable:
        return QStringLiteral("Bluetooth isn't available.");
    case Kind::corrupt:
        return QStringLiteral("A note didn't arrive intact.");
    }
    // Reached only by a value outside the enum, as each kind returns above.
    return {};
}
