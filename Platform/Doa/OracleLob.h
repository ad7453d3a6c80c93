// TLOBLocator: a CLOB or BLOB value of a session.
//
// A locator is a random-access device (QIODevice, open for reading and
// writing from the start) over the LOB's content, so that archives can be
// unpacked into it and read from it like any stream. A CLOB's characters
// are UTF-8 on the device; AsString/SetAsString work with the characters.
//
// CreateTemporary makes an empty temporary LOB on a connected session (to
// be filled and bound to a CLOB/BLOB variable). A locator made with the
// plain constructor is null until something is written into it or a block
// assigns it (select ... into :lob). A LOB column read by a query is handed
// out as a locator holding that value.
//
// In the stand-in the content lives with the locator and travels to the
// server when the statement that binds it runs.
//
// Owned by Platform/Doa.
#pragma once

#include "Platform/Doa/OracleTypes.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QVariant>
#include <memory>

class TOracleSession;

class TLOBLocator : public QIODevice {
    Q_OBJECT
public:
    // lobType is otCLOB or otBLOB (anything else raises Exception).
    TLOBLocator(TOracleSession *session, int lobType);
    ~TLOBLocator() override;

    // An empty temporary LOB. Raises EOracleError 3114 when the session is
    // missing or not connected. The cache flag is kept for callers.
    static std::unique_ptr<TLOBLocator> CreateTemporary(TOracleSession *session, int lobType, bool cache = false);

    TOracleSession *Session() const { return m_session; }
    int LOBType() const { return m_type; }
    bool IsTemporary() const { return m_temporary; }

    // A null LOB (no value at all) as opposed to an empty one.
    bool IsNull() const { return m_null; }
    // Makes it null and empty.
    void SetNull();
    // Empties it (not null) and moves to the start.
    void Clear();
    // Cuts the content to newSize bytes.
    void Trim(qint64 newSize);

    // Content size in bytes (for a CLOB: UTF-8 bytes).
    qint64 Size() const { return m_data.size(); }
    QByteArray AsBytes() const { return m_data; }
    void SetAsBytes(const QByteArray &data);
    QString AsString() const;
    void SetAsString(const QString &text);

    // The value to bind (null QVariant, QString for a CLOB, QByteArray for a
    // BLOB) and the value a statement assigned.
    QVariant BindValue() const;
    void AssignValue(const QVariant &value);

    // QIODevice
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    TOracleSession *m_session;
    int m_type;
    bool m_temporary = false;
    bool m_null = true;
    QByteArray m_data;
};
