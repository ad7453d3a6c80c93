// cNuvExecutor: the item executors of a patch run and the script runner
// they share.
//
// The update algorithm keeps one executor of each kind and hands it one
// item at a time (its bytes and its caption):
//   SCRIPT  TcScriptExecutor  an Oracle script (the item in a TStringStream)
//   DLL     TcDllExecutor     an item library (ELF shared object) exporting
//                             bool IsUpdateComplete(const char *user,
//                             const char *password, const char *database)
//   BFB     TcBlobExecutor    a LOB package: a zip with an XML description
//                             and the data files of BLOB/CLOB columns
//   RBZ     TcRbzExecutor     a report archive (cReportLoading)
//
// All of them run on the main session (dmMain->ossnMain) through the one
// script runner of the process, TcOraScript, whose two logs are the memory
// of the run: the execution log (what ran, with timings) and the error log
// (what failed). An expected failure of an item goes into the error log and
// Execute returns false; the run goes on. Anything else passes on as an
// exception. The logs live as long as the process: a second run in the same
// process starts with the error log of the first.
//
// Nothing here commits except CompleteRun; FailRun rolls back.
//
// Owned by the executors work (Brindlewick); the update algorithm
// (cAlgorithmPatch) uses it.
#pragma once

#include "Platform/Doa/OracleScript.h"

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <memory>

class TOracleQuery;
class TOracleSession;
class TVCLUnZip;
class TXMLDocument;

// A text stream: the buffer of a script item. The bytes are the script as
// it lies in the archive; DataString reads them as UTF-8, or as
// Windows-1251 when they are not valid UTF-8 (scripts written on Windows).
class TStringStream : public QBuffer {
public:
    explicit TStringStream(QObject *parent = nullptr);
    // The whole content as text.
    QString DataString() const;
    // Replaces the content by the text (UTF-8) and rewinds.
    void SetDataString(const QString &text);
};

// The item handed to an executor.
struct TrExecutorParams {
    // A TStringStream for the script executor, a byte stream (any other
    // device, e.g. a QBuffer) for the others. Not owned; read from its start.
    QIODevice *Stream = nullptr;
    // The entry's full path in the archive ("Upd1.0.0.2\SQL\010_a.sql"), or
    // a fixed caption for the algorithm's own scripts.
    QString Caption;
};

// "Час виконання < 1 хвилини\r\n" for less than 59.616 seconds, otherwise
// "Час виконання: " + the whole duration as h:mm:ss (hours past 24 go on
// counting) + "\r\n".
QString FormatElapsed(const QDateTime &start, const QDateTime &end);

// The script runner of the process (see the file comment). All five output
// options are on, nothing is committed automatically, execution continues
// after an error, "&" substitution is on, columns 40 characters wide. Every
// failing command appends the whole output text so far to the error log as
// one entry.
class TcOraScript : public TOracleScript {
public:
    // The one instance, made on first use on dmMain->ossnMain. Every call
    // points it at the current main session (a process that makes a new
    // main module keeps the same runner and logs).
    static TcOraScript &Instance();

    // The logs as text lists (an entry may hold line breaks).
    QStringList &ErrorLog() { return m_errorLog; }
    QStringList &ExecutionLog() { return m_executionLog; }

protected:
    void DoError() override;
    void DoAfterCommand() override;

private:
    TcOraScript();
    QStringList m_errorLog;
    QStringList m_executionLog;
};

// The logs as text: every entry followed by "\r\n"; empty when there is
// none.
QString GetErrorLogText();
QString GetExecutionLogText();
void ClearExecutionLog();

// The common part of the executors.
class TcBaseExecutor {
public:
    TcBaseExecutor();
    virtual ~TcBaseExecutor();
    TcBaseExecutor(const TcBaseExecutor &) = delete;
    TcBaseExecutor &operator=(const TcBaseExecutor &) = delete;

    // Keeps the parameters, clears the script runner's lines and output and
    // puts the caption's header into the lines; true. Every executor calls
    // it first.
    virtual bool Execute(const TrExecutorParams &params);
    // Breaks any call still running on the session, rolls back and appends
    // the message to the error log.
    virtual void FailRun(const QString &message);
    // Commits and appends "Модифікація успішно виконана" to the execution
    // log.
    virtual void CompleteRun();

    const TrExecutorParams &Params() const { return m_params; }
    const QDateTime &StartTime() const { return m_startTime; }
    const QDateTime &EndTime() const { return m_endTime; }

protected:
    // Resources of an executor. C++ does not reach an override from the base
    // constructor, so a class with resources calls these from its own
    // constructor and destructor.
    virtual void InitResources() {}
    virtual void FreeResources() {}

    TcOraScript &Script() const { return TcOraScript::Instance(); }
    TOracleSession *Session() const;
    void StartTiming();
    void StopTiming();
    QString ElapsedText() const { return FormatElapsed(m_startTime, m_endTime); }

    TrExecutorParams m_params;
    QDateTime m_startTime;
    QDateTime m_endTime;
};

// Runs a script item: the header and the script's text go into the runner's
// lines, the runner runs them, its output and the elapsed time go into the
// execution log (also when running raises). The result is the runner's
// verdict. A stream that is not a TStringStream runs nothing (true).
class TcScriptExecutor : public TcBaseExecutor {
public:
    bool Execute(const TrExecutorParams &params) override;
};

// Runs an item library from a private work folder under TEMP
// (TEMP/{GUID}/, readable by the user only), made at construction and
// removed with its files at destruction. A library that failed stays there
// until then; one that succeeded is deleted at once.
class TcDllExecutor : public TcBaseExecutor {
public:
    TcDllExecutor();
    ~TcDllExecutor() override;
    bool Execute(const TrExecutorParams &params) override;

    const QString &WorkFolder() const { return m_workFolder; }

private:
    QString m_workFolder; // with a trailing separator
};

// Fills BLOB/CLOB columns from a LOB package. For every <table> element of
// the package's XML:
//   begin
//     update <table_name>
//     set    <blob_field/@field> = :blob_field
//     where  <key_field/@field> = :key_1 and ...;
//   end;
// (lines separated by a CR) with the data file <blob_field text>.vbv bound
// as :blob_field and the key texts bound as :key_1, :key_2, ... The table
// and column names must be SQL names (optionally qualified); an element
// naming anything else is refused into the error log without running.
class TcBlobExecutor : public TcBaseExecutor {
public:
    TcBlobExecutor();
    ~TcBlobExecutor() override;
    bool Execute(const TrExecutorParams &params) override;

    // A SQL name, optionally qualified: name or "quoted name" parts joined
    // by a dot (at most two parts).
    static bool IsSqlName(const QString &text);

protected:
    void InitResources() override;
    void FreeResources() override;

private:
    std::unique_ptr<TOracleQuery> m_query;
    std::unique_ptr<TXMLDocument> m_xml;
    std::unique_ptr<TVCLUnZip> m_zip;
    QBuffer m_zipStream;
    QBuffer m_xmlStream;
};

// Loads a report archive through TReportLoading into the item's own report
// log, then appends that log to the execution log, and to the error log
// when the load failed. The result is the loader's verdict.
class TcRbzExecutor : public TcBaseExecutor {
public:
    TcRbzExecutor();
    ~TcRbzExecutor() override;
    bool Execute(const TrExecutorParams &params) override;

    const QStringList &ReportLog() const { return m_reportLog; }

protected:
    void InitResources() override;
    void FreeResources() override;

private:
    QStringList m_reportLog;
};
