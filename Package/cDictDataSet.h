// cDictDataSet: datasets over a dictionary (a reference table) that carry
// a description of the dictionary.
//
// TDictionaryInfoComponent describes the dictionary (names, key and value
// fields, ordering, the kind of key, grid hints) and holds the two lists of
// suspected constraints (cSuspectedErrorsList): CheckSuspectedErrorsList
// when the dictionary is checked, ApplySuspectedErrorsList when changes are
// applied. Assigning one description to another copies every property and
// refills the target's own lists with clones.
//
// TCustomDictDataSet owns one description, made and freed with it.
// TDictDataSet publishes it as DictionaryInfo; setting that property makes
// the dataset refer to the given description (it does not copy; the one it
// made stays its own and goes with it).
//
// Owner: the component package (Package/).
#pragma once

#include "Package/OracleDataSetEx.h"
#include "Package/cSuspectedErrorsList.h"

#include <QString>
#include <memory>

enum TIDType { idtUnknown, idtInteger, idtUniqueID };

class TCustomDictDataSet;

class TDictionaryInfoComponent : public TPersistent {
public:
    explicit TDictionaryInfoComponent(TCustomDictDataSet *owner = nullptr) : m_owner(owner) {}
    TCustomDictDataSet *Owner() const { return m_owner; }

    QString Name;
    QString EnglName;
    QString ValueFieldName;
    QString IDFieldName;
    QString OrderByField;
    TIDType IDType = idtInteger;
    bool IsInitialized = false;
    bool IsAddEmptyRecord = false;
    int TitleLines = 0;
    bool IsToRefresh = false;

    TSuspectedList &CheckSuspectedErrorsList() { return m_check; }
    const TSuspectedList &CheckSuspectedErrorsList() const { return m_check; }
    TSuspectedList &ApplySuspectedErrorsList() { return m_apply; }
    const TSuspectedList &ApplySuspectedErrorsList() const { return m_apply; }

    // Whether either list holds a deferrable item.
    bool HasDeferrableItems() const;

    void Assign(const TPersistent &source) override;
    QString ClassName() const override { return QStringLiteral("TDictionaryInfoComponent"); }

private:
    TCustomDictDataSet *m_owner;
    TSuspectedList m_check;
    TSuspectedList m_apply;
};

class TCustomDictDataSet : public TOracleDataSetEx {
public:
    explicit TCustomDictDataSet(TOracleSession *session = nullptr);
    ~TCustomDictDataSet() override;

protected:
    TDictionaryInfoComponent *Info() const { return m_info; }
    void SetInfo(TDictionaryInfoComponent *info) { m_info = info ? info : m_ownInfo.get(); }

private:
    std::unique_ptr<TDictionaryInfoComponent> m_ownInfo;
    TDictionaryInfoComponent *m_info;
};

class TDictDataSet : public TCustomDictDataSet {
public:
    using TCustomDictDataSet::TCustomDictDataSet;
    TDictionaryInfoComponent *DictionaryInfo() const { return Info(); }
    // Refers to info (nullptr: back to the dataset's own description).
    void SetDictionaryInfo(TDictionaryInfoComponent *info) { SetInfo(info); }
};
