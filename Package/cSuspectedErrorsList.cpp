/*
 * Keeps a list of constraints without equal entries and converts it to and from a flat list of
 * strings. Every way in, whether Assign or ReadItems, ends in Add, which refuses an equal item and
 * files the others under their key. The type texts serve both for writing and for recognising what
 * is read, so the two directions must stay in step.
 */
#include "Package/cSuspectedErrorsList.h"

QString SuspectedItemTypeText(TSuspectedItemType type)
{
    return type == sitDouble ? QStringLiteral("sitDouble") : QStringLiteral("sitSingle");
}

// The whole text, number included, is compared when a stored list is read, so a changed text no
// longer matches lists already written.
QString ConstraintTypeText(TConstraintType type)
{
    switch (type) {
    case ctIU:
        return QStringLiteral("ctIU = 2291");
    case ctDU:
        return QStringLiteral("ctDU = 2292");
    default:
        return QStringLiteral("ctUnknown");
    }
}

bool TSuspectedItem::Equals(const TSuspectedItem &other) const
{
    return ItemType == other.ItemType && ConstraintType == other.ConstraintType && Deferrable == other.Deferrable &&
           ConstraintName == other.ConstraintName;
}

void TSuspectedItem::SetTypeFromText(const QString &text)
{
    if (text == QLatin1String("sitSingle"))
        ItemType = sitSingle;
    else if (text == QLatin1String("sitDouble"))
        ItemType = sitDouble;
    else
        NUV_ASSERT(false, QStringLiteral("TSuspectedItem.SetType"));
}

void TSuspectedItem::SetConstraintTypeFromText(const QString &text)
{
    // The item type must be set before this is called, since it decides whether the text is looked
    // at.
    if (ItemType != sitDouble)
        return;
    if (text == ConstraintTypeText(ctIU))
        ConstraintType = ctIU;
    else if (text == ConstraintTypeText(ctDU))
        ConstraintType = ctDU;
    else
        NUV_ASSERT(false, QStringLiteral("TSuspectedItem.SetType"));
}

QString TSuspectedItem::Key() const
{
    // The arg call with two arguments fills both places in one pass, so a "%2" inside a constraint
    // name stays as it is.
    QString key = ItemType == sitSingle
                      ? QStringLiteral("'%1'").arg(ConstraintName)
                      : QStringLiteral("'%1':'%2'").arg(ConstraintName, ConstraintTypeText(ConstraintType));
    if (Deferrable)
        key += QStringLiteral(":Deferrable");
    return key;
}

TCustomSuspectedList::TCustomSuspectedList()
{
    m_items.SetCaseSensitive(true);
}

TCustomSuspectedList::~TCustomSuspectedList() = default;

int TCustomSuspectedList::IndexOf(const TSuspectedItem &item) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Equals(item))
            return i;
    return -1;
}

int TCustomSuspectedList::Add(std::unique_ptr<TSuspectedItem> &item)
{
    if (!item || IndexOf(*item) >= 0)
        return -1;
    // The key is taken before the move; as arguments of one call, the item could be moved away
    // before Key runs. The stored text is not renewed when the item changes later.
    const QString key = item->Key();
    return m_items.AddObject(key, std::move(item));
}

void TCustomSuspectedList::Delete(int index)
{
    m_items.Delete(index);
}

void TCustomSuspectedList::Clear()
{
    // Going from the end keeps the remaining indexes valid while items are removed.
    for (int i = Count() - 1; i >= 0; --i)
        Delete(i);
}

void TCustomSuspectedList::Assign(const TPersistent &source)
{
    auto *list = dynamic_cast<const TCustomSuspectedList *>(&source);
    if (!list) {
        TPersistent::Assign(source);
        return;
    }
    // Without this test, Clear would empty the very list that is to be copied.
    if (list == this)
        return;
    Clear();
    for (int i = 0; i < list->Count(); ++i) {
        auto clone = list->Items(i)->Clone();
        Add(clone);
    }
}

void TCustomSuspectedList::DefineProperties(TFiler &filer)
{
    filer.DefineProperty(
        QStringLiteral("SuspectedItems"), [this](TReader &r) { ReadItems(r); },
        [this](TWriter &w) { WriteItems(w); }, Count() > 0);
}

void TCustomSuspectedList::WriteItems(TWriter &writer) const
{
    writer.WriteListBegin();
    for (int i = 0; i < Count(); ++i) {
        const TSuspectedItem *item = Items(i);
        writer.WriteString(SuspectedItemTypeText(item->ItemType));
        writer.WriteString(item->ConstraintName);
        writer.WriteString(ConstraintTypeText(item->ConstraintType));
        if (item->Deferrable)
            writer.WriteString(QStringLiteral("Deferrable"));
    }
    writer.WriteListEnd();
}

void TCustomSuspectedList::ReadItems(TReader &reader)
{
    Clear();
    // An item is added only when the next one begins, so that a following
    // "Deferrable" can still mark it.
    std::unique_ptr<TSuspectedItem> previous;
    const auto addPrevious = [&] {
        if (previous)
            Add(previous); // an equal item stays with us and goes
        previous.reset();
    };
    reader.ReadListBegin();
    while (!reader.EndOfList()) {
        QString text = reader.ReadString();
        if (text == QLatin1String("Deferrable")) {
            // The mark has to be set before the item is added, because Add compares it and builds
            // the key from it.
            if (previous)
                previous->Deferrable = true;
            // The mark may be the last string of the list, and then there is no type text left to
            // read.
            if (reader.EndOfList())
                break;
            text = reader.ReadString();
        }
        addPrevious();
        auto item = std::make_unique<TSuspectedItem>();
        item->SetTypeFromText(text);
        item->ConstraintName = reader.ReadString();
        item->SetConstraintTypeFromText(reader.ReadString());
        previous = std::move(item);
    }
    // No further item follows the last one, so it is added here.
    addPrevious();
    reader.ReadListEnd();
}
