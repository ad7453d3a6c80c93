// cNuvServiceScript: the built-in maintenance scripts that the update
// algorithm runs after every patch run (index moves and rebuilds, LOB
// tablespace moves, recompilation, statistics, recycle bin), and their
// iterator.
//
// The scripts come from a string table compiled into the program: string 1
// holds the number of the last string in use, strings 2 onward each hold
// "file name##script text". A patch item carrying one of these file names is
// never run as an item (the archive parser skips it).
//
// Owner: the patch engine.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>

class TcScriptIterator;

class TcServiceScripts {
public:
    // Loads the built-in table.
    TcServiceScripts();
    // Loads the given table instead (index 0 is string 1); for tests.
    explicit TcServiceScripts(const QStringList &stringTable);

    // The list has a non-empty script under that file name (without regard
    // to case).
    bool IsServiceScript(const QString &fileName) const;
    std::shared_ptr<TcScriptIterator> GetIterator() const;

    int Count() const { return int(m_scripts.size()); }
    QString Name(int index) const;
    QString Script(int index) const;

    // The built-in string table, string 1 first.
    static QStringList BuiltInStringTable();

private:
    void Load(const QStringList &stringTable);
    void SetValue(const QString &name, const QString &script);

    QList<QPair<QString, QString>> m_scripts; // (file name, script) in table order
};

// Walks a TcServiceScripts by position; the list must outlive it.
class TcScriptIterator {
public:
    explicit TcScriptIterator(const TcServiceScripts *scripts);

    void First();
    void Next();
    bool HasNext() const;
    QString GetScript() const;
    QString GetName() const;

private:
    const TcServiceScripts *m_scripts;
    int m_position = 0;
};
