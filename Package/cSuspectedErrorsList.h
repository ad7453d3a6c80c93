// cSuspectedErrorsList: the constraints whose violation is expected while a
// dictionary is edited, and how a list of them is stored.
//
// A TSuspectedItem names one constraint, optionally with the kind of
// violation, and whether it is deferrable (only deferrable items take part
// in the deferral of a save, libDOA). A TSuspectedList owns its items; each
// entry's text is the item's key ('FK_A', 'FK_A':'ctDU = 2292':Deferrable).
//
// Stored form: the list defines the property "SuspectedItems" (written only
// when the list is not empty) as a list of strings: per item its type text,
// constraint name and constraint-type text, then "Deferrable" when it is
// deferrable. See PropertyStream.h for the text form; for example
//     SuspectedItems = (
//       'sitDouble'
//       'FK_A'
//       'ctIU = 2291'
//       'Deferrable'
//       'sitSingle'
//       'FK_B'
//       'ctUnknown')
// Reading replaces the list's items; an item equal to one read before is
// dropped.
//
// Owner: the component package (Package/).
#pragma once

#include "Platform/Vcl/Classes.h"
#include "Platform/Vcl/PropertyStream.h"

#include <QString>
#include <memory>

enum TSuspectedItemType : quint8 { sitSingle = 0, sitDouble = 1 };
enum TConstraintType : quint8 { ctUnknown = 0, ctIU = 1, ctDU = 2 };

// "sitSingle", "sitDouble"; "ctUnknown", "ctIU = 2291", "ctDU = 2292".
QString SuspectedItemTypeText(TSuspectedItemType type);
QString ConstraintTypeText(TConstraintType type);

class TSuspectedItem {
public:
    TSuspectedItemType ItemType = sitSingle;
    TConstraintType ConstraintType = ctUnknown;
    bool Deferrable = false;
    QString ConstraintName;

    void AssignTo(TSuspectedItem &dest) const { dest = *this; }
    // All four fields equal (names compared with case).
    bool Equals(const TSuspectedItem &other) const;
    std::unique_ptr<TSuspectedItem> Clone() const { return std::make_unique<TSuspectedItem>(*this); }
    // Raises EAssertionFailed "TSuspectedItem.SetType" for another text.
    void SetTypeFromText(const QString &text);
    // Only for a sitDouble item ("ctIU = 2291" or "ctDU = 2292", anything
    // else raises as above); a sitSingle item ignores the text.
    void SetConstraintTypeFromText(const QString &text);
    QString Key() const;
};

class TCustomSuspectedList : public TPersistent {
public:
    TCustomSuspectedList();
    ~TCustomSuspectedList() override;

    int Count() const { return m_items.Count(); }
    TSuspectedItem *Items(int index) const { return m_items.Objects(index).get(); }
    QString Key(int index) const { return m_items.Strings(index); }
    // The first equal item, or -1.
    int IndexOf(const TSuspectedItem &item) const;
    // Takes the item and answers its index; when an equal item is there
    // already, answers -1 and leaves the item with the caller.
    int Add(std::unique_ptr<TSuspectedItem> &item);
    void Delete(int index);
    void Clear();
    // From another suspected list: clear, then a clone of each item.
    void Assign(const TPersistent &source) override;
    QString ClassName() const override { return QStringLiteral("TCustomSuspectedList"); }
    void DefineProperties(TFiler &filer) override;

private:
    void ReadItems(TReader &reader);
    void WriteItems(TWriter &writer) const;
    TStringListOf<std::unique_ptr<TSuspectedItem>> m_items;
};

class TSuspectedList : public TCustomSuspectedList {
public:
    QString ClassName() const override { return QStringLiteral("TSuspectedList"); }
};
