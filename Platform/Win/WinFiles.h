// Files, folders, drives, free space, TEMP, GUIDs and the computer name.
//
// Part of the Windows stand-in (Platform/Win, owned by the platform layer).
// The program thinks in Windows terms: file names are case-insensitive, a
// path has a drive, TEMP is an environment variable. Here a path is a native
// path with "/" (a "\" in input is taken as a separator too), names resolve
// case-insensitively, and a "drive" is a configured root folder kept in the
// registry stand-in (HKEY_LOCAL_MACHINE\SYSTEM\NuvDrives, one REG_SZ value per
// root; the value name is the root path). A path's drive is the longest
// configured root that contains it, otherwise the file system root "/".
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace Win {

// ---- Paths ---------------------------------------------------------------

// "\" turned into "/" and the path cleaned (QDir::cleanPath); nothing is
// looked up. An empty path stays empty.
QString NormalizePath(const QString &path);

// The spelling of path as it exists on disk. A path whose exact spelling
// exists is returned as it is (normalised). Otherwise each component is
// matched case-insensitively against its folder's entries (an exact match
// wins over a case-insensitive one; among several case-insensitive matches
// the first in name order); from the first component that does not exist on,
// the given spelling is kept, so the result is also the path to create.
// Relative paths resolve against the current folder but stay relative.
QString ResolvePath(const QString &path);

// The same tests and actions as the program's Windows calls, on the
// resolved path.
bool FileExists(const QString &path);       // an existing file (not a folder)
bool DirectoryExists(const QString &path);  // an existing folder
bool PathExists(const QString &path);       // either
// Creates the folder and every missing parent (new parts keep the given
// spelling). True when the folder exists afterwards.
bool ForceDirectories(const QString &path);
// As ForceDirectories, but the last folder is made private to the user
// (0700) when it is created; missing parents are made as ForceDirectories
// makes them. False when the folder existed already or cannot be made: a
// private folder is always a new one.
bool CreatePrivateDirectory(const QString &path);
bool DeleteFile(const QString &path);       // true when the file is gone
bool RemoveDir(const QString &path);        // removes an empty folder
// Copies source to target, replacing target when overwrite is set (true on
// success). The target keeps the given spelling for parts that do not exist.
bool CopyFile(const QString &source, const QString &target, bool overwrite = true);
// Renames/moves a file or folder (false when the target exists).
bool MoveFile(const QString &source, const QString &target);

// Replaces the file with data so that a crash at any moment leaves either
// the old file or the new one whole: written under a temporary name in the
// same folder with the given permissions, flushed to the disk, renamed over
// the file, and the folder's entry flushed too. False (old file untouched,
// no temporary left) when any step fails.
bool WriteFileDurably(const QString &path, const QByteArray &data, QFileDevice::Permissions permissions);
// Deletes the file and flushes its folder's entry: once this answers true,
// a crash cannot bring the file back. True when the file is gone.
bool DeleteFileDurably(const QString &path);

// Size of the file in bytes; 0 when it does not exist or is a folder.
quint64 FileSize(const QString &path);

// The Windows read-only attribute: an existing file or folder none of whose
// write permission bits is set, or that the process may not write. Permission
// bits count also for root, so a test can make a file read-only.
bool IsReadOnly(const QString &path);
// Sets or clears the write permission bits of the owner (the read-only
// attribute). False when the file does not exist or the change failed.
bool SetReadOnly(const QString &path, bool readOnly);

// The names in folder (without "." and ".."), read as the file system holds
// them. A name whose bytes do not decode to text in the locale's code set
// (a Windows-1251 name on a UTF-8 system) goes to undecodable instead, as
// the raw bytes. False when the folder cannot be read; nothing is hidden.
bool ListFolder(const QString &folder, QStringList &names, QList<QByteArray> &undecodable);

// The process's file mode creation mask (umask), e.g. 022.
quint32 CurrentUmask();
// perms without the bits the umask takes away: what a file created by a
// plain open would get at most.
QFileDevice::Permissions WithinUmask(QFileDevice::Permissions perms);
// Whether path lies inside TempDir() (component-wise; TempDir itself too).
bool IsUnderTempDir(const QString &path);

// ---- Drives --------------------------------------------------------------

// Registers root (an existing or future folder; stored normalised, absolute,
// without trailing "/") as a drive. Registering it again changes nothing.
// Returns false when the registry cannot be written.
bool RegisterDriveRoot(const QString &root);
// Forgets the root (true when it was registered and is gone now).
bool UnregisterDriveRoot(const QString &root);
// Registered roots, in the order they were registered.
QStringList DriveRoots();

// The drive of a path: the longest registered root that equals the path or
// is a parent folder of it (component-wise, case-insensitively), otherwise
// "/". Empty path: empty drive. The result has no trailing separator except
// for "/" itself.
QString ExtractFileDrive(const QString &path);
// drive followed by exactly one "/" (so "/" stays "/").
QString IncludeTrailingSeparator(const QString &path);
// path without trailing "/" (but "/" stays "/").
QString ExcludeTrailingSeparator(const QString &path);

// Free bytes available to this user on the volume holding path (the path
// need not exist: its nearest existing parent is asked). 0 for an empty
// path or when the volume cannot be queried.
quint64 DiskFreeBytes(const QString &path);

// ---- Environment ---------------------------------------------------------

// The temporary folder: env TEMP, else TMPDIR, else "/tmp"; normalised and
// without trailing separator (unless it is "/").
QString TempDir();

// A new GUID in registry form: upper-case, with braces, 38 characters,
// e.g. "{0F8FAD5B-D9CB-469F-A165-70867728950E}".
QString NewGuidString();

// The computer's name as NetBIOS shows it: the host name up to its first
// ".", upper-case, at most 15 characters.
QString LocalComputerName();

} // namespace Win
