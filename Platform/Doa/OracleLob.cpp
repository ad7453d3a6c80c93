/*
 * Keeps a LOB's bytes in memory and lets callers reach them as a random-access device, as a byte
 * array or as UTF-8 text. BindValue turns the content into the value a statement sends, and
 * AssignValue takes in the value a statement returned. A separate null flag tells no value from an
 * empty one, so whatever changes the content sets that flag too.
 */
#include "Platform/Doa/OracleLob.h"

#include "Platform/Doa/OracleError.h"
#include "Platform/Doa/OracleSession.h"

#include <cstring>

TLOBLocator::TLOBLocator(TOracleSession *session, int lobType) : m_session(session), m_type(lobType)
{
    if (lobType != otCLOB && lobType != otBLOB)
        throw Exception(QStringLiteral("A LOB locator is of type otCLOB or otBLOB, not %1").arg(OracleTypeName(lobType)));
    // Unbuffered: the content also changes through SetAsBytes and binding.
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

TLOBLocator::~TLOBLocator() = default;

std::unique_ptr<TLOBLocator> TLOBLocator::CreateTemporary(TOracleSession *session, int lobType, bool cache)
{
    if (!session || !session->Connected())
        throw EOracleError(3114, QStringLiteral("not connected to ORACLE"));
    auto locator = std::make_unique<TLOBLocator>(session, lobType);
    locator->m_temporary = true;
    locator->m_null = false;
    return locator;
}

void TLOBLocator::SetNull()
{
    m_data.clear();
    m_null = true;
    QIODevice::seek(0);
}

void TLOBLocator::Clear()
{
    m_data.clear();
    m_null = false;
    QIODevice::seek(0);
}

void TLOBLocator::Trim(qint64 newSize)
{
    if (newSize < 0)
        newSize = 0;
    if (newSize < m_data.size())
        m_data.truncate(newSize);
    // Trimming a null locator leaves an empty LOB, not a null one. The position is then pulled
    // back to the new end if it lay beyond it.
    m_null = false;
    if (pos() > m_data.size())
        QIODevice::seek(m_data.size());
}

void TLOBLocator::SetAsBytes(const QByteArray &data)
{
    m_data = data;
    m_null = false;
    QIODevice::seek(0);
}

QString TLOBLocator::AsString() const { return QString::fromUtf8(m_data); }

void TLOBLocator::SetAsString(const QString &text) { SetAsBytes(text.toUtf8()); }

QVariant TLOBLocator::BindValue() const
{
    if (m_null)
        return QVariant();
    if (m_type == otCLOB)
        return QString::fromUtf8(m_data);
    return m_data;
}

void TLOBLocator::AssignValue(const QVariant &value)
{
    if (value.isNull()) {
        SetNull();
        return;
    }
    if (value.typeId() == QMetaType::QByteArray)
        SetAsBytes(value.toByteArray());
    else
        SetAsString(value.toString());
}

bool TLOBLocator::seek(qint64 pos)
{
    if (pos < 0)
        return false;
    return QIODevice::seek(pos);
}

qint64 TLOBLocator::readData(char *data, qint64 maxSize)
{
    const qint64 at = pos();
    if (at >= m_data.size())
        return 0;
    const qint64 count = qMin(maxSize, qint64(m_data.size()) - at);
    std::memcpy(data, m_data.constData() + at, size_t(count));
    return count;
}

qint64 TLOBLocator::writeData(const char *data, qint64 maxSize)
{
    const qint64 at = pos();
    // A write past the end first grows the content and fills the gap with zero bytes: with 4 bytes
    // held and the position at 6, writing 3 bytes gives 9, of which those at 4 and 5 are zero.
    if (at + maxSize > m_data.size())
        m_data.resize(at + maxSize, '\0');
    std::memcpy(m_data.data() + at, data, size_t(maxSize));
    m_null = false;
    return maxSize;
}
