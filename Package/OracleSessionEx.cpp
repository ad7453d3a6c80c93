/*
 * Runs a statement on the session with its bind variables filled from a list and keeps their final
 * values for the caller. The query and the result parameters are filled in step, and after
 * execution the query's values overwrite the parameters. The debug routine is shared by all
 * sessions and handed to the query class whenever it is set or a session is constructed.
 */
#include "Package/OracleSessionEx.h"

#include <memory>

namespace {
TOracleQuery::DebugHook &DebugRoutine()
{
    // Being local to the function, the routine is built on first use, so a session constructed
    // during static initialisation finds it ready.
    static TOracleQuery::DebugHook routine;
    return routine;
}

QString WithoutColon(const QString &name) { return name.startsWith(QLatin1Char(':')) ? name.mid(1) : name; }
} // namespace

int TResultParams::Add(const QString &name)
{
    m_params.append(TParam{name, QVariant()});
    return int(m_params.size()) - 1;
}

int TResultParams::IndexOf(const QString &name) const
{
    for (int i = 0; i < m_params.size(); ++i)
        if (QString::compare(m_params[i].Name, name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant TResultParams::Value(const QString &name) const
{
    const int i = IndexOf(name);
    return i >= 0 ? m_params[i].Value : QVariant();
}

void TResultParams::SetValue(const QString &name, const QVariant &value)
{
    const int i = IndexOf(name);
    if (i >= 0)
        m_params[i].Value = value;
}

TOracleSessionEx::TOracleSessionEx() : TOracleSession()
{
    TOracleQuery::SetDebugHook(DebugRoutine());
}

TOracleSessionEx::~TOracleSessionEx() = default;

void TOracleSessionEx::SetQueryDebugRoutine(TOracleQuery::DebugHook routine)
{
    DebugRoutine() = std::move(routine);
    TOracleQuery::SetDebugHook(DebugRoutine());
}

const TOracleQuery::DebugHook &TOracleSessionEx::QueryDebugRoutine() { return DebugRoutine(); }

QVariant TOracleSessionEx::ExecSQLWithResult(const QString &sql, const QVariantList &values)
{
    const QVariantList args = values;
    auto query = std::make_unique<TOracleQuery>(this);
    query->SetSQL(sql);
    query->SetDebug(m_debug);

    query->DeleteVariables();
    m_resultParams.Clear();
    // Each variable starts as a null string, so one that gets no value below is still declared and
    // bound.
    for (const QString &name : FindVariables(sql)) {
        query->DeclareVariable(name, otString);
        query->SetVariable(name, QVariant());
        m_resultParams.Add(name);
    }

    if (!args.isEmpty()) {
        // An equal count decides for values by position. With two variables, two values fill both;
        // with one variable, the same two are read as a name and its value.
        if (query->VariableCount() == args.size()) {
            for (int i = 0; i < args.size(); ++i) {
                query->SetVariable(i, args[i]);
                m_resultParams.At(i).Value = args[i];
            }
        } else {
            // Name/value pairs; a trailing odd value has no partner.
            for (int i = 0; i + 1 < args.size(); i += 2) {
                const QString name = WithoutColon(args[i].toString());
                if (name.isEmpty() || query->VariableIndex(name) < 0)
                    continue;
                query->SetVariable(name, args[i + 1]);
                m_resultParams.SetValue(name, args[i + 1]);
            }
        }
    }

    // If this raises, the loop below is skipped and the result parameters keep the values passed
    // in.
    query->Execute();

    for (int i = 0; i < query->VariableCount(); ++i)
        m_resultParams.SetValue(WithoutColon(query->VariableName(i)), query->GetVariable(i));
    return m_resultParams.Value(QStringLiteral("result"));
}
