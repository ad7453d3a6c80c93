/*
 * Builds the access layer's exception either from a number and a text, printed with five
 * zero-padded digits so that 942 gives ORA-00942, or from a message taken whole.
 */
#include "Platform/Doa/OracleError.h"

QString OracleErrorText(int errorCode, const QString &text)
{
    return QStringLiteral("ORA-%1: %2").arg(errorCode, 5, 10, QLatin1Char('0')).arg(text);
}

EOracleError::EOracleError(int errorCode, const QString &text)
    : Exception(OracleErrorText(errorCode, text)), m_errorCode(errorCode)
{
}

EOracleError::EOracleError(Whole, int errorCode, const QString &message) : Exception(message), m_errorCode(errorCode) {}

EOracleError EOracleError::WithMessage(int errorCode, const QString &message)
{
    return EOracleError(Whole{}, errorCode, message);
}
