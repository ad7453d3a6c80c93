// OracleSessionEx: the Oracle session class of the program.
//
// TOracleSessionEx adds to the access layer's session:
//   - Debug: copied into the Debug flag of every query this session's
//     helpers create (ExecSQLWithResult, OraQueryOpen);
//   - DebugChild: while set, every query executed on the session counts as
//     debugged, whatever its own flag;
//   - ResultParams: after each ExecSQLWithResult, one parameter per bind
//     variable of the statement with the value it had after execution;
//   - ExecSQLWithResult: runs a statement or block and answers its :result.
//
// The query-debug routine (the developers' debug window) is installed as the
// access layer's process-wide debug hook by every construction of a
// session; the window registers it with SetQueryDebugRoutine. Until then
// there is none.
//
// Owner: the component package (Package/).
#pragma once

#include "Platform/Doa/OracleQuery.h"
#include "Platform/Doa/OracleSession.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

// Named values; names are found without regard to case.
class TResultParams {
public:
    struct TParam {
        QString Name;
        QVariant Value;
    };

    void Clear() { m_params.clear(); }
    // Appends a parameter with a null value; answers its index.
    int Add(const QString &name);
    int Count() const { return int(m_params.size()); }
    const TParam &At(int index) const { return m_params.at(index); }
    TParam &At(int index) { return m_params[index]; }
    // -1 when there is none.
    int IndexOf(const QString &name) const;
    // Null when there is no such parameter.
    QVariant Value(const QString &name) const;
    // Nothing happens when there is no such parameter.
    void SetValue(const QString &name, const QVariant &value);

private:
    QList<TParam> m_params;
};

class TOracleSessionEx : public TOracleSession {
public:
    TOracleSessionEx();
    ~TOracleSessionEx() override;

    bool Debug() const { return m_debug; }
    void SetDebug(bool value) { m_debug = value; }
    bool DebugChild() const { return m_debugChild; }
    void SetDebugChild(bool value) { m_debugChild = value; }

    TResultParams &ResultParams() { return m_resultParams; }
    const TResultParams &ResultParams() const { return m_resultParams; }

    // Runs sql on this session. values are either one value per bind
    // variable of the text, in order of first occurrence, or name/value
    // pairs (names that are no variable of the text are skipped). Answers
    // the value of the variable :result after execution, null when the text
    // has none. Oracle errors propagate as EOracleError.
    QVariant ExecSQLWithResult(const QString &sql, const QVariantList &values = {});

    bool ForcesQueryDebug() const override { return m_debugChild; }

    // The routine every construction installs as the debug hook of the
    // access layer (empty: none).
    static void SetQueryDebugRoutine(TOracleQuery::DebugHook routine);
    static const TOracleQuery::DebugHook &QueryDebugRoutine();

private:
    bool m_debug = false;
    bool m_debugChild = false;
    TResultParams m_resultParams;
};
