// The registry stand-in: a file-backed registry with the TRegistry interface.
//
// Part of the Windows stand-in (Platform/Win, owned by the platform layer).
//
// Storage. Each hive is one JSON file in the folder named by the environment
// variable NUV_REGISTRY_ROOT (read at every access, so a test may change it
// per test; default: <user data folder>/nuv/registry from QStandardPaths):
//   HKEY_LOCAL_MACHINE.json, HKEY_CURRENT_USER.json, HKEY_CLASSES_ROOT.json,
//   HKEY_USERS.json
// File layout (UTF-8 JSON, written indented):
//   { "format": "nuv-registry", "version": 1,
//     "root": KEY }
//   KEY   = { "name": "SOFTWARE", "values": [VALUE...], "keys": [KEY...] }
//   VALUE = { "name": "PATH", "type": "REG_SZ", "data": ... }
//   data: REG_SZ / REG_EXPAND_SZ a string; REG_DWORD a number (0..4294967295);
//         REG_BINARY a base64 string; REG_MULTI_SZ an array of strings.
// The root key has the empty name; the default value of a key has the empty
// name. Key and value names compare case-insensitively and keep the spelling
// they were created with.
//
// Concurrency. Every operation reads the hive from disk, so the writes of
// other processes are seen at once. A change takes the hive's lock file
// (<hive>.json.lock, QLockFile), re-reads, changes and writes the file
// atomically (temporary file + rename, QSaveFile), then unlocks: two
// processes writing at the same time lose nothing.
//
// Access. As on Windows, opening a key with any write right (KEY_SET_VALUE,
// KEY_CREATE_SUB_KEY, ...) fails when the hive cannot be written: the hive
// file or the registry folder is read-only (see Win::IsReadOnly) or the
// folder cannot be created. Reading a missing hive sees an empty hive; an
// empty file, a folder or a damaged file in its place is reported (a
// warning, HiveProblem) and never overwritten.
//
// Keys. A path given to OpenKey and friends is relative to the open key
// unless it begins with "\"; "\" separates the parts, empty parts are
// ignored. Value types follow the Delphi TRegistry: integers and booleans are
// REG_DWORD, floats and date-times an 8-byte REG_BINARY (a little-endian
// double; a date-time is days since 1899-12-30 as TDateTime counts).
#pragma once

#include "Platform/Vcl/SysUtils.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace Win {

// Predefined root keys (the Windows values).
using HKEY = quint32;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;

// Access rights (the Windows values).
constexpr quint32 KEY_QUERY_VALUE = 0x0001;
constexpr quint32 KEY_SET_VALUE = 0x0002;
constexpr quint32 KEY_CREATE_SUB_KEY = 0x0004;
constexpr quint32 KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr quint32 KEY_NOTIFY = 0x0010;
constexpr quint32 KEY_CREATE_LINK = 0x0020;
constexpr quint32 REG_DELETE = 0x00010000;  // DELETE
constexpr quint32 READ_CONTROL = 0x00020000;
constexpr quint32 WRITE_DAC = 0x00040000;
constexpr quint32 WRITE_OWNER = 0x00080000;
constexpr quint32 KEY_READ = 0x00020019;
constexpr quint32 KEY_WRITE = 0x00020006;
constexpr quint32 KEY_EXECUTE = 0x00020019;
constexpr quint32 KEY_ALL_ACCESS = 0x000F003F;
// The rights that need a writable hive.
constexpr quint32 KEY_WRITE_RIGHTS =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | REG_DELETE | WRITE_DAC | WRITE_OWNER;

// Value types (the Windows values).
enum TRegDataType : quint32 {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

// Errors of the registry's typed reads and writes, with the Delphi texts:
// "Failed to get data for 'NAME'", "Invalid data type for 'NAME'",
// "Failed to set data for 'NAME'", "Failed to create key NAME".
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// Name of the file holding a hive, and the folder of all hives (for tests and
// the XE stand-in's tools).
QString RegistryFolder();
QString HiveFilePath(HKEY root);
// The spelling used in key paths and files: "HKEY_LOCAL_MACHINE", ...
QString HiveName(HKEY root);
// False when the hive file exists but cannot be read or parsed (then reads
// see an empty hive and every write is refused, so nothing is overwritten).
// An empty (0-byte) hive file or a folder in its place counts as unusable
// too: hives are always written whole.
bool IsHiveReadable(HKEY root);
// Why the hive cannot be used, naming the file and the remedy; empty when it
// can (a missing hive is an empty one).
QString HiveProblem(HKEY root);

// One handle on the registry, as Delphi's TRegistry: a root key, at most one
// open key, an access mask used by the next open. Cheap to create; holds no
// file open between calls.
class TRegistry {
public:
    explicit TRegistry(quint32 access = KEY_ALL_ACCESS);
    ~TRegistry();
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    // Root of the paths (default HKEY_CURRENT_USER). Setting it closes the key.
    HKEY RootKey() const { return m_root; }
    void SetRootKey(HKEY root);

    // Access mask used by OpenKey and CreateKey.
    quint32 Access() const { return m_access; }
    void SetAccess(quint32 access) { m_access = access; }

    // Opens key with the current Access. When the key is missing it is
    // created only when canCreate is set (that needs a writable hive).
    // False when the key is missing, or the access needs a hive that cannot
    // be written. On success the key becomes the current key.
    bool OpenKey(const QString &key, bool canCreate);
    // OpenKey with KEY_READ, without creating; Access becomes KEY_READ.
    bool OpenKeyReadOnly(const QString &key);
    // Opens with an explicit access mask (e.g. 0x2001F), without changing
    // Access.
    bool OpenKeyWithAccess(const QString &key, quint32 access, bool canCreate = false);
    void CloseKey();

    // Path of the open key below the root ("" = the root itself), with the
    // spelling stored in the hive, without leading "\".
    QString CurrentPath() const { return m_path; }
    bool HasOpenKey() const { return m_open; }

    // Creates the key (and missing parents) without opening it. Raises
    // ERegistryException when the hive cannot be written; true when the key
    // exists afterwards.
    bool CreateKey(const QString &key);
    // Deletes the key with everything below it. False when it does not exist
    // or cannot be written. Deleting the open key closes it.
    bool DeleteKey(const QString &key);
    bool KeyExists(const QString &key) const;
    // Moves (copies when deleteOld is false) oldName with its contents to
    // newName; nothing happens when newName already exists or oldName does
    // not. True when done.
    bool MoveKey(const QString &oldName, const QString &newName, bool deleteOld = true);

    // Values of the open key. Without an open key the root key is meant.
    bool ValueExists(const QString &name) const;
    bool DeleteValue(const QString &name);  // false when missing / not writable
    void RenameValue(const QString &oldName, const QString &newName);
    TRegDataType GetDataType(const QString &name) const;  // REG_NONE when missing
    // Size in bytes as Windows reports it (strings: UTF-16 with terminator);
    // -1 when missing.
    int GetDataSize(const QString &name) const;
    QStringList GetValueNames() const;
    QStringList GetKeyNames() const;
    bool HasSubKeys() const;

    // Reads. ReadString of a missing value is ""; the other reads raise
    // ERegistryException for a missing value, and every read does for a value
    // of another type (REG_SZ and REG_EXPAND_SZ both read as strings).
    QString ReadString(const QString &name) const;
    qint32 ReadInteger(const QString &name) const;
    bool ReadBool(const QString &name) const;
    double ReadFloat(const QString &name) const;
    // The TDateTime number (days since 1899-12-30, local time).
    double ReadDateTimeValue(const QString &name) const;
    QDateTime ReadDateTime(const QString &name) const;
    QByteArray ReadBinaryData(const QString &name) const;
    QStringList ReadMultiString(const QString &name) const;

    // Writes (to the open key; raise ERegistryException "Failed to set data
    // for 'NAME'" when no key is open with write rights or the hive cannot be
    // written).
    void WriteString(const QString &name, const QString &value);
    void WriteExpandString(const QString &name, const QString &value);
    void WriteInteger(const QString &name, qint32 value);
    void WriteBool(const QString &name, bool value);
    void WriteFloat(const QString &name, double value);
    void WriteDateTimeValue(const QString &name, double value);
    void WriteDateTime(const QString &name, const QDateTime &value);
    void WriteBinaryData(const QString &name, const QByteArray &value);
    void WriteMultiString(const QString &name, const QStringList &value);

    // Whether the hive of RootKey can be written now (see Access above).
    bool CanWriteHive() const;

private:
    QString absolute(const QString &key) const;
    bool openWith(const QString &key, quint32 access, bool canCreate);

    HKEY m_root = HKEY_CURRENT_USER;
    quint32 m_access = KEY_ALL_ACCESS;
    quint32 m_openAccess = 0;
    bool m_open = false;
    QString m_path;
};

// TDateTime conversions used by the date reads and writes.
double DateTimeToValue(const QDateTime &value);
QDateTime ValueToDateTime(double value);

} // namespace Win
