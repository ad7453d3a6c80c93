/*
 * Keeps each exception's message both as QString and as UTF-8 bytes, so that what() can hand out a
 * pointer without converting or allocating.
 */
#include "Platform/Vcl/SysUtils.h"

#include <QFileInfo>

// m_utf8 is built from the member because the parameter has been moved from; this relies on
// m_message being declared first.
Exception::Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

Exception::~Exception() = default;

void Exception::SetMessage(const QString &message)
{
    m_message = message;
    m_utf8 = m_message.toUtf8();
}

const char *Exception::what() const noexcept { return m_utf8.constData(); }

EAbort::EAbort(QString message) : Exception(std::move(message)) {}

QString AssertionMessage(const QString &message, const char *file, int line)
{
    const QString text = message.isEmpty() ? QStringLiteral("Assertion failure") : message;
    // The module name without folders, as the source units are named.
    const QString module = QFileInfo(QString::fromUtf8(file)).fileName();
    return QStringLiteral("%1 (%2, line %3)").arg(text, module).arg(line);
}

void Abort() { throw EAbort(); }
