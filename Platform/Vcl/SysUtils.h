// The exception hierarchy every module raises and catches.
//
// All errors of the program are C++ exceptions derived from Exception, which
// carries the message text shown to the user or written to a log. Silent
// aborts (the user cancelled, nothing to report) derive from EAbort. Internal
// consistency checks go through NUV_ASSERT, which raises EAssertionFailed with
// the source module and line appended as " (%s, line %d)".
#pragma once

#include <QString>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(QString message = QString());
    ~Exception() override;

    const QString &Message() const { return m_message; }
    void SetMessage(const QString &message);

    // UTF-8 copy of Message(), kept alive with the object.
    const char *what() const noexcept override;

private:
    QString m_message;
    QByteArray m_utf8;
};

// An abort that is not an error: callers unwind without showing anything.
class EAbort : public Exception {
public:
    explicit EAbort(QString message = QStringLiteral("Operation aborted"));
};

class EAssertionFailed : public Exception {
public:
    using Exception::Exception;
};

// Builds "message (module, line N)" as the assertion text.
QString AssertionMessage(const QString &message, const char *file, int line);

// Raises EAssertionFailed when cond is false. An empty message becomes
// "Assertion failure".
#define NUV_ASSERT(cond, message)                                                     \
    do {                                                                              \
        if (!(cond))                                                                  \
            throw EAssertionFailed(AssertionMessage((message), __FILE__, __LINE__)); \
    } while (false)

// Raises EAbort: the silent unwinding the callers catch.
[[noreturn]] void Abort();
