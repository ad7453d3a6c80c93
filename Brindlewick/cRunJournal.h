// cRunJournal: the record a patch run with a pre-update copy keeps on disk,
// so that a run that never ended (power cut, killed process) can be found
// and undone at the next start.
//
// The journal is one small JSON file, "run-journal.json", in the
// installation's state folder (StateFolder). It is rewritten at every step
// that matters for getting the database back: the copy started and taken
// (its path and the SHA-256 of its manifest), the database service about to
// stop and started again, the listener about to stop and started again,
// each version folder started, the folders finished, the restore started,
// the outcome. Every rewrite goes through a temporary name, fsync, rename
// and fsync of the folder, so a crash leaves the last complete journal. A
// step that stops something is written before the stop: a journal never
// claims less than the run did.
//
// A run that ends normally (success, or failure with its restore done)
// removes the journal; one that still exists at the next start is an
// unfinished run. While it exists, the copy it names is kept (the copy
// lives in the state folder, never in the session's work folder under
// TEMP, which is removed with the session and may be cleaned by the
// system).
//
// Test hook: the environment variable NUV_TEST_KILL_AT names a point at
// which the process kills itself with SIGKILL, right after the journal of
// that point is on disk (KillPoint). Unset, as in the field, it does
// nothing. The points are the steps ("copy-started", "copy-taken",
// "copy-failed", "service-stopping", "service-started",
// "listener-stopping", "listener-started", "folder-started:<folder>",
// "folders-finished", "restore-started", "finished") and the moments
// between them: "copy-progress" (a progress report of the copy while the
// service is down: the archive half written), "listener-stopped" (just
// after the stop), "item:<file name>" (just before that item runs),
// "restore-progress" (a progress report of the restore while the service
// is down).
//
// Owner: the patch session (the window and the console commands write and
// read it).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class TcRunJournal {
public:
    enum class TCopyState { None, Taking, Taken, Failed };

    // What the journal says.
    struct TRecord {
        QString Patch;            // the patch's caption
        QString StartedAt;        // ISO 8601, local time
        qint64 ProcessId = 0;
        QString CopyPath;         // where the copy is (or was to be) written
        TCopyState Copy = TCopyState::None;
        QString ManifestSha256;   // SHA-256 hex of the copy's manifest entry
        QString ServiceName;      // the database service the copy stops
        bool ServiceMayBeDown = false;
        bool ListenerStopped = false;
        QString CurrentFolder;    // the version folder being applied
        QStringList FoldersStarted;
        bool FoldersFinished = false;
        bool Restoring = false;
        QString Outcome;          // empty while the run goes on
    };

    // The state folder of the installation: the value "RunStateFolder" of
    // the product's server key when it is set, otherwise "nuv-state" in the
    // root of the drive that holds the Oracle home. Empty when neither is
    // known (no product database registered).
    static QString StateFolder();
    // Makes the state folder (private to the user: 0700) when it is
    // missing; true when it exists afterwards.
    static bool MakeStateFolder();
    // The root of the drive that holds the Oracle home: the copy's entry
    // names are relative to it.
    static QString DatabaseDrive();
    // StateFolder + "run-journal.json"; empty without a state folder.
    static QString JournalPath();
    // A journal file exists: a run did not end normally.
    static bool Exists();
    // The name the copy of a new run gets in the state folder.
    static QString NewCopyPath();
    // SHA-256 hex of the archive's manifest entry; empty when the archive
    // cannot be read or has no manifest.
    static QString ManifestDigestOf(const QString &archiveName);

    // Reads the journal file. False (with the reason) when it is missing or
    // does not read as a journal.
    bool Load(QString *error);
    // Starts the journal of a new run: the state folder is made (0700),
    // the journal written (0600). False when it cannot be written; nothing
    // is left behind then.
    bool Begin(const QString &patch, const QString &copyPath);
    bool IsActive() const { return m_active; }
    // This session writes no more to the journal (the file stays as it is).
    void Close() { m_active = false; }
    const TRecord &Record() const { return m_record; }

    // The steps. Each rewrites the journal (false when that failed; the
    // previous journal then stays) and then passes its kill point.
    bool CopyStarted();
    bool CopyTaken(const QString &manifestSha256);
    bool CopyFailed();
    bool ServiceStopping(const QString &serviceName);
    bool ServiceStarted();
    bool ListenerStopping();
    bool ListenerStarted();
    bool FolderStarted(const QString &folder);
    bool FoldersDone();
    bool RestoreStarted();
    bool Finished(const QString &outcome);
    // Removes the journal file (durably); the run ended normally. True when
    // it is gone.
    bool Remove();

    // What was found, in the program's words, one line per fact.
    QString Describe() const;

    // The crash drills' hook (see above): kills the process when
    // NUV_TEST_KILL_AT equals point, or point + ":" + detail, or
    // "item:<name>" with detail ending in name (letter case ignored).
    static void KillPoint(const QString &point, const QString &detail = QString());

    // The journal as stored and read back (for tests of the format).
    QByteArray ToJson() const;
    bool FromJson(const QByteArray &data, QString *error);

private:
    bool Save();
    bool Step(const QString &point, const QString &detail = QString());

    TRecord m_record;
    bool m_active = false;
};
