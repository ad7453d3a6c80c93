// Text helpers for tests: readable QString values in failure messages, and
// Windows-1251 bytes (the code page of the carried parameters files).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringEncoder>
#include <ostream>

// GoogleTest prints QString values through this instead of as raw bytes.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace nuvtest {

inline QByteArray Cp1251(const QString &text)
{
    QStringEncoder enc("windows-1251");
    return enc.encode(text);
}

} // namespace nuvtest
