// cDataSetObject: a one-row dataset used as an object whose fields are its
// properties.
//
// Each field's Tag tells where its value is kept:
//     0  nowhere: the value comes from the dataset's query only
//     1  the database (written by the subclass)
//     2  a section of an ini file        (SaveFieldsToIni / LoadFieldsFromIni)
//     3  a key under HKEY_CURRENT_USER   (SaveToRegistryCU / LoadFromRegistryCU)
//     4  a key under HKEY_LOCAL_MACHINE  (SaveToRegistryLM / LoadFromRegistryLM)
// In the registry every value is text (the field's text), read back through
// the field's own conversion; a value that is missing leaves its field as
// it is.
//
// Opening checks that the query gave at most one row ("Помилка в модулі
// cDataSetObject в процедурі DataSetAfterOpen!" otherwise); the AfterOpen
// event runs after that check.
//
// Owner: the shared classes (SharedCode6/Class). cPreference derives from it.
#pragma once

#include "Package/OracleDataSetEx.h"

#include <QString>
#include <QStringList>
#include <memory>

class TCustomIniFile;

enum TDataSetObjectTag { tagNotStored = 0, tagDatabase = 1, tagIniFile = 2, tagRegistryCU = 3, tagRegistryLM = 4 };

class TDataSetObject : public TOracleDataSetEx {
public:
    explicit TDataSetObject(TOracleSession *session = nullptr);
    ~TDataSetObject() override;
    // A dataset object on that session.
    static std::unique_ptr<TDataSetObject> CreateWithSession(TOracleSession *session);

    // A field of that type, name and size (when above 0). On failure the
    // error dialog reports it and the error propagates.
    virtual TField *AddField(const QString &fieldName, TFieldType type, int size);
    TField *AddFloatField(const QString &fieldName) { return AddField(fieldName, ftFloat, 0); }
    TField *AddStringField(const QString &fieldName, int size) { return AddField(fieldName, ftString, size); }

    // No automatic calculated fields, no commit on post, closed, cached
    // updates on.
    virtual void InitDataSet();

    // Writes the tag-2 fields under section; nothing at all when the file
    // exists and is read-only.
    void SaveFieldsToIni(const QString &section, TCustomIniFile &ini);
    // Reads the tag-2 fields that the section holds (the dataset must be in
    // edit or insert state).
    virtual void LoadFieldsFromIni(const QString &section, TCustomIniFile &ini);

    void SaveToRegistryLM(const QString &key);
    void SaveToRegistryCU(const QString &key);
    void LoadFromRegistryCU(const QString &key);
    void LoadFromRegistryLM(const QString &key);

    // An installed printer: the one of that name, else the first one; empty
    // when there is none.
    QString ResolvePrinterName(const QString &printerName) const;
    // The same choice among the given printers.
    static QString ResolvePrinterName(const QString &printerName, const QStringList &printers);

    // The after-open check (see above).
    virtual void DataSetAfterOpen(TDataSet &dataSet);

protected:
    void DoAfterOpen() override;

private:
    void SaveToRegistry(quint32 root, int tag, const QString &key);
    void LoadFromRegistry(quint32 root, int tag, const QString &key);
};
