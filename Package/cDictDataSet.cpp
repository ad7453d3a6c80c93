/*
 * Copies one dictionary description into another and starts each dictionary dataset off with a
 * description of its own.
 */
#include "Package/cDictDataSet.h"

namespace {

bool HasDeferrable(const TSuspectedList &list)
{
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items(i)->Deferrable)
            return true;
    return false;
}

} // namespace

bool TDictionaryInfoComponent::HasDeferrableItems() const
{
    return HasDeferrable(m_apply) || HasDeferrable(m_check);
}

void TDictionaryInfoComponent::Assign(const TPersistent &source)
{
    auto *other = dynamic_cast<const TDictionaryInfoComponent *>(&source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    if (other == this)
        return;
    // The owner is left out on purpose of the copy: the target still belongs to the dataset it was
    // made for.
    Name = other->Name;
    EnglName = other->EnglName;
    ValueFieldName = other->ValueFieldName;
    IDFieldName = other->IDFieldName;
    OrderByField = other->OrderByField;
    IDType = other->IDType;
    IsInitialized = other->IsInitialized;
    IsAddEmptyRecord = other->IsAddEmptyRecord;
    TitleLines = other->TitleLines;
    IsToRefresh = other->IsToRefresh;
    m_check.Assign(other->m_check);
    m_apply.Assign(other->m_apply);
}

// m_info is initialised from m_ownInfo, and members are initialised in the order of their
// declaration, so m_ownInfo must stay declared before m_info in the class.
TCustomDictDataSet::TCustomDictDataSet(TOracleSession *session)
    : TOracleDataSetEx(session), m_ownInfo(std::make_unique<TDictionaryInfoComponent>(this)), m_info(m_ownInfo.get())
{
}

TCustomDictDataSet::~TCustomDictDataSet() = default;
