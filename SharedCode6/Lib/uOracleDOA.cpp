/*
 * Runs SQL with bound variables on a given session and, for single-row queries, returns the values
 * themselves. OraQueryGetValue builds on OraQueryOpen, which pairs names with values by position
 * and takes each variable's type from VariantToOracleType. The query is held by a unique_ptr
 * throughout, so an exception at any step frees it.
 */
#include "SharedCode6/Lib/uOracleDOA.h"

#include "Package/OracleSessionEx.h"
#include "Platform/Doa/OracleSession.h"

#include <QMetaType>

int VariantToOracleType(const QVariant &value)
{
    // An invalid variant and a bool have no case of their own and are declared as strings.
    switch (value.typeId()) {
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
        return otInteger;
    case QMetaType::Float:
    case QMetaType::Double:
        return otFloat;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return otDate;
    default:
        // Eight-byte integers go as text too, as they always did; the
        // server converts them.
        return otString;
    }
}

std::unique_ptr<TOracleQuery> OraQueryOpen(const QString &sql, const QStringList &variableNames,
                                           const QVariantList &values, TOracleSession *session)
{
    auto query = std::make_unique<TOracleQuery>(session);
    query->SetScrollable(true);
    query->AddSQL(sql);
    if (auto *ex = dynamic_cast<TOracleSessionEx *>(session))
        query->SetDebug(ex->Debug());
    // The isEmpty test must come first, as first() needs a non-empty list.
    if (!variableNames.isEmpty() && !variableNames.first().isEmpty()) {
        // Each name needs a value at the same index; surplus values are ignored.
        NUV_ASSERT(values.size() >= variableNames.size(), QString());
        for (int i = 0; i < variableNames.size(); ++i) {
            query->DeclareVariable(variableNames[i], VariantToOracleType(values[i]));
            query->SetVariable(variableNames[i], values[i]);
        }
    }
    query->Execute();
    return query;
}

QVariant OraQueryGetValue(const QString &sql, const QStringList &fieldNames, const QStringList &variableNames,
                          const QVariantList &values, TOracleSession *session)
{
    std::unique_ptr<TOracleQuery> query = OraQueryOpen(sql, variableNames, values, session);
    if (!query)
        throw ECantOpenOraQuery(
            QStringLiteral("Помилка в функції OraQueryGetValue модуля uOracleDOA: відсутня TOracleQuery"));
    if (query->Eof())
        throw ESQLReturnsNoRows(
            QStringLiteral("Помилка в функції OraQueryGetValue модуля uOracleDOA: запит не повертає жодного рядка"));

    QVariant result;
    // One name gives the bare value; an empty name list gives an empty list.
    if (fieldNames.size() == 1) {
        result = query->Field(fieldNames.first());
    } else {
        QVariantList row;
        for (const QString &name : fieldNames)
            row.append(query->Field(name));
        result = row;
    }

    // The fields are read before this step because Next leaves the row. With one row Eof is now
    // true and the result is returned; with two it is false and the query is refused.
    query->Next();
    if (!query->Eof())
        throw ESQLReturnsMoreThanOneRow(
            QStringLiteral("Помилка в функції OraQueryGetValue модуля uOracleDOA: запит повертає більше одного рядка"));
    return result;
}
