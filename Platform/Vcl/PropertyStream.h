// PropertyStream: persistent objects and the text form of their stored
// properties.
//
// A TPersistent copies itself with Assign (assigning from an object of a
// class that does not know it raises EConvertError "Cannot assign a X to a
// Y") and names the extra properties it stores in DefineProperties: for
// each one a reader and a writer over a TReader / TWriter, and whether it
// has anything to write at all.
//
// The stored text holds one property per line:
//     Name = value
// where a value is a string in single quotes (a quote inside is doubled;
// any character, line breaks included, stands as it is), an integer,
// True or False, or a list in parentheses of such values separated by
// blanks or line breaks:
//     SuspectedItems = (
//       'sitDouble'
//       'FK_A'
//       'ctIU = 2291')
// Reading a text that names a property the object does not define, or a
// value that does not match what its reader asks for, raises EReadError.
//
// Owned by Platform/Vcl.
#pragma once

#include "Platform/Vcl/SysUtils.h"

#include <QList>
#include <QString>
#include <functional>

class EReadError : public Exception {
public:
    using Exception::Exception;
};
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class TWriter {
public:
    void WriteListBegin();
    void WriteListEnd();
    void WriteString(const QString &value);
    void WriteInteger(qint64 value);
    void WriteBoolean(bool value);
    const QString &Text() const { return m_text; }

private:
    void Item(const QString &text);
    QString m_text;
    int m_depth = 0;
};

class TReader {
public:
    struct TToken {
        enum Kind { Name, Equals, Open, Close, String, Integer, End } K = End;
        QString Text;
        int Line = 0;
    };
    TReader(QList<TToken> tokens, QString property);

    void ReadListBegin();
    // The next value is the list's closing parenthesis.
    bool EndOfList() const;
    void ReadListEnd();
    QString ReadString();
    qint64 ReadInteger();
    bool ReadBoolean();
    // Everything of the property's value was read.
    bool AtEnd() const { return m_pos >= m_tokens.size(); }

private:
    const TToken &Take(TToken::Kind kind, const char *what);
    [[noreturn]] void Fail(const QString &what) const;
    QList<TToken> m_tokens;
    QString m_property;
    int m_pos = 0;
};

class TFiler {
public:
    using TReaderProc = std::function<void(TReader &)>;
    using TWriterProc = std::function<void(TWriter &)>;
    virtual ~TFiler() = default;
    virtual void DefineProperty(const QString &name, const TReaderProc &read, const TWriterProc &write,
                                bool hasData) = 0;
};

class TPersistent {
public:
    virtual ~TPersistent();
    // Copies source into this object; raises EConvertError when neither
    // side knows how.
    virtual void Assign(const TPersistent &source);
    virtual QString ClassName() const { return QStringLiteral("TPersistent"); }
    virtual void DefineProperties(TFiler &filer) { (void)filer; }

protected:
    // The source's side of Assign: the base raises EConvertError.
    virtual void AssignTo(TPersistent &dest) const;
};

// The stored text of an object's defined properties (empty when none has
// data).
QString WriteProperties(TPersistent &object);
// Reads a stored text into the object (see above for errors).
void ReadProperties(TPersistent &object, const QString &text);
