/*
 * Moves the fields of a one-row dataset between its current record and two outside stores, an ini
 * section and a registry key, choosing the fields by their Tag. Saving and loading both walk the
 * field list and use the field name as the value name, so renaming a field loses its stored value.
 * The ini routines write and read by data type, while the registry routines pass plain text.
 * Opening goes through a row check first, and the inherited after-open work follows only when it
 * passes.
 */
#include "SharedCode6/Class/cDataSetObject.h"

#include "Platform/Vcl/IniFiles.h"
#include "Platform/Win/WinRegistry.h"
#include "SharedCode6/Lib/libDOA.h"
#include "SharedCode6/Lib/libErrorDlg.h"

#include <QPrinterInfo>

TDataSetObject::TDataSetObject(TOracleSession *session) : TOracleDataSetEx(session) {}

TDataSetObject::~TDataSetObject() = default;

std::unique_ptr<TDataSetObject> TDataSetObject::CreateWithSession(TOracleSession *session)
{
    return std::make_unique<TDataSetObject>(session);
}

TField *TDataSetObject::AddField(const QString &fieldName, TFieldType type, int size)
{
    try {
        // The unique_ptr owns the field until AttachField takes it, so an exception from SetSize
        // frees the field. The raw pointer is taken before the move because the smart pointer is
        // empty afterwards.
        auto field = std::make_unique<TField>(this, fieldName, type);
        if (size > 0)
            field->SetSize(size);
        TField *f = field.get();
        AttachField(std::move(field));
        return f;
    } catch (const Exception &e) {
        ShowErrorDialog(QStringLiteral("Помилка"), QStringLiteral("Помилка, при спробі додати поле"),
                        QStringLiteral("В функції %1 модуля %2 виникла помилка: \r\n %3")
                            .arg(QStringLiteral("AddField"), QStringLiteral("cDataSetObject"), e.Message()));
        throw;
    }
}

void TDataSetObject::InitDataSet()
{
    SetAutoCalcFields(false);
    SetCommitOnPost(false);
    // The dataset is closed before cached updates go on, so the mode is not switched under an open
    // record.
    Close();
    SetCachedUpdates(true);
}

void TDataSetObject::DoAfterOpen()
{
    // Goes through the virtual DataSetAfterOpen, so an override there that leaves out the base
    // call drops both the row check and the inherited after-open work.
    DataSetAfterOpen(*this);
}

void TDataSetObject::DataSetAfterOpen(TDataSet &)
{
    if (!HasAtMostOneRecord(this))
        throw Exception(QStringLiteral("Помилка в модулі cDataSetObject в процедурі DataSetAfterOpen!") +
                        QStringLiteral("\n\r") + QStringLiteral("Запит повертає більше одного рядка!"));
    TOracleDataSetEx::DoAfterOpen();
}

// --- ini file ---------------------------------------------------------------------

void TDataSetObject::SaveFieldsToIni(const QString &section, TCustomIniFile &ini)
{
    if (ini.FileIsReadOnly())
        return;
    for (int i = 0; i < FieldCount(); ++i) {
        TField *f = Fields(i);
        if (f->Tag() != tagIniFile)
            continue;
        const QString name = f->FieldName();
        // A null is written as an empty entry, which keeps it apart from zero: a null number loads
        // back as null, while 0 is stored as "0" and loads as 0.
        if (f->IsNull()) {
            ini.WriteString(section, name, QString());
            continue;
        }
        switch (f->DataType()) {
        case ftInteger:
        case ftLargeint:
            ini.WriteInteger(section, name, int(f->AsInteger()));
            break;
        case ftFloat:
            ini.WriteFloat(section, name, f->AsFloat());
            break;
        case ftDate:
            ini.WriteDate(section, name, f->AsDateTime().date());
            break;
        case ftDateTime:
            ini.WriteDateTime(section, name, f->AsDateTime());
            break;
        default:
            ini.WriteString(section, name, f->AsString());
            break;
        }
    }
}

void TDataSetObject::LoadFieldsFromIni(const QString &section, TCustomIniFile &ini)
{
    for (int i = 0; i < FieldCount(); ++i) {
        TField *f = Fields(i);
        // An absent entry leaves the field untouched, but an entry that is present and empty goes
        // on to the switch and can clear it.
        if (f->Tag() != tagIniFile || !ini.ValueExists(section, f->FieldName()))
            continue;
        const QString name = f->FieldName();
        switch (f->DataType()) {
        case ftInteger:
        case ftLargeint:
        case ftFloat:
            // The raw text is tested first because the numeric reads fall back to 0, which would
            // turn a stored null into a zero. A required field keeps its present value instead of
            // being cleared.
            if (!ini.ReadString(section, name).isEmpty()) {
                if (f->DataType() == ftFloat)
                    f->SetValue(ini.ReadFloat(section, name, 0));
                else
                    f->SetValue(ini.ReadInteger(section, name, 0));
            } else if (!f->Required()) {
                f->Clear();
            }
            break;
        case ftDate:
        case ftDateTime: {
            // startOfDay turns the plain date into a date-time. An invalid date stays invalid
            // through it, so the one isValid test below serves both types.
            const QDateTime value = f->DataType() == ftDate ? ini.ReadDate(section, name).startOfDay()
                                                            : ini.ReadDateTime(section, name);
            if (value.isValid())
                f->SetValue(value);
            else if (!f->Required())
                f->Clear();
            break;
        }
        default: {
            QString text = ini.ReadString(section, name);
            // A stored printer may not be installed on this machine, so the name is replaced by an
            // available one before it reaches the field.
            if (name.compare(QLatin1String("PRINTER_NAME"), Qt::CaseInsensitive) == 0)
                text = ResolvePrinterName(text);
            f->SetValue(text);
            break;
        }
        }
    }
}

// --- registry ---------------------------------------------------------------------

void TDataSetObject::SaveToRegistry(quint32 root, int tag, const QString &key)
{
    Win::TRegistry reg(Win::KEY_READ | Win::KEY_WRITE);
    reg.SetRootKey(root);
    // The true creates the key when it is absent. If it still cannot be opened, no field is
    // written and the caller gets no error.
    if (!reg.OpenKey(key, true))
        return;
    for (int i = 0; i < FieldCount(); ++i) {
        TField *f = Fields(i);
        if (f->Tag() == tag)
            reg.WriteString(f->FieldName(), f->AsString());
    }
}

void TDataSetObject::LoadFromRegistry(quint32 root, int tag, const QString &key)
{
    for (int i = 0; i < FieldCount(); ++i) {
        TField *f = Fields(i);
        if (f->Tag() != tag)
            continue;
        Win::TRegistry reg(Win::KEY_READ | Win::KEY_WRITE);
        reg.SetRootKey(root);
        // The false keeps a load from creating the key; without the key, every matching field is
        // skipped.
        if (!reg.OpenKey(key, false) || !reg.ValueExists(f->FieldName()))
            continue;
        f->SetAsString(reg.ReadString(f->FieldName()));
    }
}

// These four wrappers tie each root to its own tag, so a field tagged for one root is not touched
// by calls for the other.
void TDataSetObject::SaveToRegistryLM(const QString &key) { SaveToRegistry(Win::HKEY_LOCAL_MACHINE, tagRegistryLM, key); }
void TDataSetObject::SaveToRegistryCU(const QString &key) { SaveToRegistry(Win::HKEY_CURRENT_USER, tagRegistryCU, key); }
void TDataSetObject::LoadFromRegistryCU(const QString &key) { LoadFromRegistry(Win::HKEY_CURRENT_USER, tagRegistryCU, key); }
void TDataSetObject::LoadFromRegistryLM(const QString &key) { LoadFromRegistry(Win::HKEY_LOCAL_MACHINE, tagRegistryLM, key); }

// --- printers ---------------------------------------------------------------------

QString TDataSetObject::ResolvePrinterName(const QString &printerName, const QStringList &printers)
{
    if (printers.isEmpty())
        return {};
    // The match is case-sensitive: among "A4" and "Label", the name "Label" is kept, but "label"
    // gives "A4". The check above is what makes first() valid here.
    return printers.contains(printerName) ? printerName : printers.first();
}

QString TDataSetObject::ResolvePrinterName(const QString &printerName) const
{
    // The printers are asked for on each call, so the answer follows what is installed at that
    // moment.
    return ResolvePrinterName(printerName, QPrinterInfo::availablePrinterNames());
}
