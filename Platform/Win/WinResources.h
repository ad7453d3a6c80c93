// Resources carried by an executable: named byte blocks appended to it.
//
// Part of the Windows stand-in (Platform/Win, owned by the platform layer).
// The patch executable is the nuv program with a resource bundle appended
// ("Patch", "PatchParams", "PatchVerifier", "VersionInfo"). The bundle is read
// from the running executable (or any file); nuv-pack writes it.
//
// Bundle layout, appended after the program's own bytes, all integers
// little-endian:
//   entry data, one block after the other
//   index:   quint32 count, then per entry:
//              quint32 name length (bytes), name (UTF-8),
//              quint64 data offset (from the bundle's start), quint64 size,
//              32 bytes: SHA-256 of the entry's data
//   trailer (48 bytes, the last bytes of the file):
//              quint64 bundle start (file offset of the first entry byte)
//              quint64 index offset (from the bundle's start)
//              quint64 index size
//              16 bytes: first half of the SHA-256 of the index
//              8 bytes magic "NUVRSRC2"
// A file without the magic at its end has no bundle. A trailer or index that
// does not fit the file, or whose hash does not match, is damaged; so is an
// entry whose data does not match its hash (found when it is read). Names are
// compared case-insensitively, as Windows resource names are.
//
// The "VersionInfo" resource (the version resource) is UTF-8 text with one
// "Key=Value" line per string: FileVersion, ProductName, CompanyName,
// FileDescription, and optionally others; the numeric file version is taken
// from FileVersion ("1.2.3.4", missing parts 0).
#pragma once

#include "Platform/Vcl/SysUtils.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace Win {

// A bundle that cannot be read or written; the message names the file and
// what is wrong.
class EResourceError : public Exception {
public:
    using Exception::Exception;
};

// The names used by the program.
inline const QString RES_PATCH = QStringLiteral("Patch");
inline const QString RES_PATCH_PARAMS = QStringLiteral("PatchParams");
inline const QString RES_PATCH_VERIFIER = QStringLiteral("PatchVerifier");
inline const QString RES_VERSION_INFO = QStringLiteral("VersionInfo");

using TResourceList = QList<QPair<QString, QByteArray>>;

// The resources of one file, read when opened (the index only; data is read
// on request).
class TResourceBundle {
public:
    // Reads the bundle of path. A file without bundle gives an empty bundle
    // (HasBundle false). Raises EResourceError when the file cannot be read
    // or its bundle is damaged.
    static TResourceBundle FromFile(const QString &path);
    // The bundle of the running program (RunningExecutablePath).
    static TResourceBundle FromRunningExecutable();

    bool HasBundle() const { return m_hasBundle; }
    QString FileName() const { return m_path; }
    // Where the program's own bytes end (the file size without a bundle).
    quint64 BaseSize() const { return m_baseSize; }
    QStringList Names() const;
    bool Contains(const QString &name) const;
    // The resource's bytes. Raises EResourceError when there is no such
    // resource or the file cannot be read.
    QByteArray Read(const QString &name) const;
    // As Read, but nullopt for a missing resource (errors still raise).
    std::optional<QByteArray> TryRead(const QString &name) const;

private:
    struct Entry {
        QString name;
        quint64 offset = 0;  // file offset
        quint64 size = 0;
        QByteArray hash;  // SHA-256 of the data
    };
    const Entry *find(const QString &name) const;

    QString m_path;
    bool m_hasBundle = false;
    quint64 m_baseSize = 0;
    QList<Entry> m_entries;
};

// Path of the running executable (QCoreApplication::applicationFilePath, or
// /proc/self/exe before the application object exists).
QString RunningExecutablePath();

// Convenience over the running executable: never raise.
bool HasResource(const QString &name);
// Empty and false when missing or unreadable; error (when given) says why.
bool LoadResource(const QString &name, QByteArray &data, QString *error = nullptr);
// Writes the resource to file (created or replaced). Raises EResourceError
// when the resource is missing and Exception when the file cannot be
// written.
void SaveResourceToFile(const QString &name, const QString &fileName);

// Writes target = base program + a bundle of resources (in the given order;
// a later entry of the same name replaces an earlier one). A bundle the base
// already has is dropped first. target gets base's permissions plus the run
// bits, and is written atomically (it may be base itself). Raises
// EResourceError on failure.
void WriteResourceBundle(const QString &basePath, const QString &targetPath, const TResourceList &resources);
// The same with more resources (name, file path) whose data is copied from
// those files while the bundle is written, so that a large one is never held
// in memory; one of them replaces a resource of the same name in resources.
using TResourceFileList = QList<QPair<QString, QString>>;
void WriteResourceBundle(const QString &basePath, const QString &targetPath, const TResourceList &resources,
                         const TResourceFileList &files);

// The parsed version resource.
struct TVersionResource {
    quint16 major = 0, minor = 0, release = 0, build = 0;
    QMap<QString, QString> strings;  // FileVersion, ProductName, ...
    QString value(const QString &key) const { return strings.value(key); }
};
QByteArray EncodeVersionResource(const QList<QPair<QString, QString>> &strings);
// nullopt when the bytes are not a version resource (no FileVersion).
std::optional<TVersionResource> DecodeVersionResource(const QByteArray &data);

} // namespace Win
