/*
 * Splits a table of "name##script" strings into an ordered list of maintenance SQL scripts, which
 * callers look up by file name or walk in table order. Both constructors go through Load, which
 * cuts each string in two and leaves repeated names to SetValue. An iterator keeps only a pointer
 * to the list and a position, and reads through Name and Script.
 */
#include "Brindlewick/cNuvServiceScript.h"

#include "Platform/Vcl/SysUtils.h"
#include "SharedCode6/Util/uUtilites.h"

namespace {
// Only the first occurrence splits a string, so a file name cannot contain it but a script can.
const QString Separator = QStringLiteral("##");
} // namespace

// The order matters: 851 moves LOBs with ALTER TABLE MOVE, which in Oracle leaves the table's
// indexes unusable, and 852 rebuilds them afterwards. A new string also needs a higher number in
// string 1, or Load stops before reaching it.
QStringList TcServiceScripts::BuiltInStringTable()
{
    // The product's tablespaces carry the prefix TVL.
    return {
    // 1: the number of the last string in use
    QStringLiteral("7"),
    // 2
    QStringLiteral("850_move_index.sql##declare cursor c is select ui.* from user_indexes ui, user_tables ut where ui.index_type not in ('LOB', 'IOT - TOP') and ut.table_name = ui.table_name and ui.tablespace_name not in ('TVL_INDEX') and ut.temporary = 'N'; v c%rowtype; begin open c; loop fetch c into v; exit when c%notfound; dbms_output.put_line(v.index_name); execute immediate 'ALTER INDEX '||v.table_owner||'.'||v.index_name||' REBUILD ' || ' LOGGING'|| ' PCTFREE '||v.pct_free|| ' INITRANS '||v.ini_trans|| ' MAXTRANS '||v.max_trans|| ' TABLESPACE TVL_INDEX'; end loop; close c; end;"),
    // 3
    QStringLiteral("851_move_blobfiled_into_other_tablespace.sql##declare cursor c is select ul.table_name, ul.column_name, ul.tablespace_name from user_lobs ul where ul.tablespace_name <> 'TVL_BLOB'; v c%rowtype; begin open c; loop fetch c into v; exit when c%notfound; begin execute immediate 'alter table ' || v.table_name || ' move lob(' || v.column_name || ') store as (tablespace tvl_blob)'; exception when others then null; end; end loop; close c; end;"),
    // 4
    QStringLiteral("852_rebuild_all_index.sql##declare cursor c is select * from all_indexes where owner = user; v c%rowtype; begin open c; loop fetch c into v; exit when c%notfound; begin execute immediate 'ALTER INDEX '||v.owner||'.'||v.index_name||' REBUILD '; exception when others then null; end; end loop; close c; end;"),
    // 5
    QStringLiteral("930_obj_recompile.sql##begin dbms_utility.compile_schema(user); end;"),
    // 6
    QStringLiteral("940_analyze_table_dk.sql##begin for c in (select table_name from user_tables) loop execute immediate 'analyze table '||c.table_name||' compute statistics'; end loop; end;"),
    // 7
    QStringLiteral("960_purge_recyclebin.sql##begin execute immediate ('purge recyclebin'); end;"),
    };
}

TcServiceScripts::TcServiceScripts() { Load(BuiltInStringTable()); }

TcServiceScripts::TcServiceScripts(const QStringList &stringTable) { Load(stringTable); }

void TcServiceScripts::Load(const QStringList &stringTable)
{
    bool ok = false;
    // An empty table gives an empty text here, which fails the conversion and raises like any
    // other bad count.
    const QString countText = stringTable.value(0);
    const int last = countText.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(countText));
    // String n lies at index n - 1: with "7", n runs from 2 to 7 and reads indexes 1 to 6, six
    // scripts. A count beyond the table reads empty strings, which are skipped for want of a
    // separator.
    for (int n = 2; n <= last; ++n) {
        const QString entry = stringTable.value(n - 1);
        const int at = entry.indexOf(Separator);
        if (at < 0)
            continue;
        SetValue(entry.left(at), entry.mid(at + Separator.size()));
    }
}

// Like setting a name's value in a name=value list: a name given twice keeps
// its place and the last script, an empty script removes the name.
void TcServiceScripts::SetValue(const QString &name, const QString &script)
{
    for (int i = 0; i < m_scripts.size(); ++i) {
        if (QString::compare(m_scripts[i].first, name, Qt::CaseInsensitive) == 0) {
            if (script.isEmpty())
                m_scripts.removeAt(i);
            else
                m_scripts[i].second = script;
            return;
        }
    }
    // An empty script under a new name adds nothing, so no stored script is ever empty.
    if (!script.isEmpty())
        m_scripts.append({name, script});
}

bool TcServiceScripts::IsServiceScript(const QString &fileName) const
{
    for (const auto &s : m_scripts)
        if (QString::compare(s.first, fileName, Qt::CaseInsensitive) == 0)
            return !s.second.isEmpty();
    return false;
}

std::shared_ptr<TcScriptIterator> TcServiceScripts::GetIterator() const
{
    return std::make_shared<TcScriptIterator>(this);
}

QString TcServiceScripts::Name(int index) const
{
    return index >= 0 && index < m_scripts.size() ? m_scripts[index].first : QString();
}

QString TcServiceScripts::Script(int index) const
{
    return index >= 0 && index < m_scripts.size() ? m_scripts[index].second : QString();
}

TcScriptIterator::TcScriptIterator(const TcServiceScripts *scripts) : m_scripts(scripts)
{
    NUV_ASSERT(scripts, QString());
}

void TcScriptIterator::First() { m_position = 0; }

void TcScriptIterator::Next() { ++m_position; }

// Asks whether a script follows the current one: with six scripts it turns false at position 5, on
// the last. A caller must therefore take the current script before asking. An empty list answers
// false too, just like a list of one.
bool TcScriptIterator::HasNext() const { return m_position < m_scripts->Count() - 1; }

QString TcScriptIterator::GetScript() const { return m_scripts->Script(m_position); }

QString TcScriptIterator::GetName() const { return m_scripts->Name(m_position); }
