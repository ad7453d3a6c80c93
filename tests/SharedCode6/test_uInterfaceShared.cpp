/*
 * Checks who destroys an interfaced object: its owner, a Release call or the last shared
 * reference. The helper classes write to a caller's bool from their destructors, so a test can
 * still see the deletion once the object is gone. The tests go from manual AddRef and Release,
 * through references handed out by GetInterface, to the do-nothing progress object and a wrapper
 * around a stack object.
 */
#include "SharedCode6/Util/uInterfaceShared.h"

#include <gtest/gtest.h>

namespace {

class IOther {
public:
    virtual ~IOther() = default;
    virtual int Value() = 0;
};

// An owned interfaced object that reports its destruction.
class Owned : public TcNullInterfacedObject, public IShowProgress {
public:
    // The flag is borrowed and written in the destructor, so it must outlive the object; the tests
    // declare it first for that reason.
    explicit Owned(bool *destroyed) : m_destroyed(destroyed) {}
    ~Owned() override { *m_destroyed = true; }
    void StartProgress(const QString &, const QString &) override {}
    void SetTotalRange(qint32, qint32, qint32) override {}
    void SetDetailRange(qint32, qint32, qint32) override {}
    void SetTotalCaption(const QString &) override {}
    void SetDetailCaption(const QString &) override {}
    void SetTotalPosition(qint32) override {}
    void SetDetailPosition(qint32) override {}
    bool IsCancelled() override { return false; }
    void FinishProgress() override {}

private:
    bool *m_destroyed;
};

class NullProgress : public TcNullIShowProgressImp {
public:
    explicit NullProgress(bool *destroyed) : m_destroyed(destroyed) {}
    ~NullProgress() override { *m_destroyed = true; }

private:
    bool *m_destroyed;
};

} // namespace

TEST(NullInterfacedObject, ReleaseFreesOnlyWithFreeOnRelease)
{
    bool destroyed = false;
    // Held by a raw pointer because the final Release deletes it; a smart pointer here would
    // delete it a second time.
    auto *object = new Owned(&destroyed);
    EXPECT_FALSE(object->FreeOnRelease());
    EXPECT_EQ(object->AddRef(), 1);
    // A second AddRef still returns 1, and two Releases return 1 as well: the results don't track
    // a running count.
    EXPECT_EQ(object->AddRef(), 1);
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(object->Release(), 1);
    EXPECT_FALSE(destroyed);
    // With the flag set, the next Release returns 0 and deletes the object, so after it only the
    // local bool may be read.
    object->SetFreeOnRelease(true);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_TRUE(destroyed);
}

TEST(NullInterfacedObject, ReferencesDoNotFreeTheOwnedObject)
{
    bool destroyed = false;
    auto object = std::make_unique<Owned>(&destroyed);
    // Owned doesn't derive from IOther, and asking for an unsupported interface yields null.
    EXPECT_EQ(object->GetInterface<IOther>(), nullptr);
    {
        std::shared_ptr<IShowProgress> a = object->GetInterface<IShowProgress>();
        std::shared_ptr<IShowProgress> b = object->GetInterface<IShowProgress>();
        ASSERT_TRUE(a);
        EXPECT_EQ(a.get(), b.get());
        EXPECT_EQ(a.use_count(), 2); // one count for all references
    }
    EXPECT_FALSE(destroyed);

    // A reference that outlives its object is harmless when dropped.
    std::shared_ptr<IShowProgress> late = object->GetInterface<IShowProgress>();
    // The unique_ptr decides the lifetime here: the object dies although late still points to it,
    // so late may be reset but not dereferenced.
    object.reset();
    EXPECT_TRUE(destroyed);
    late.reset();
}

TEST(NullShowProgress, DoesNothingAndIsFreedWithTheLastReleaseAfterFinish)
{
    std::shared_ptr<IShowProgress> progress = NullShowProgress();
    ASSERT_TRUE(progress);
    // This raw pointer adds no reference and stays valid only while progress holds the object.
    auto *object = dynamic_cast<TcNullIShowProgressImp *>(progress.get());
    ASSERT_NE(object, nullptr);
    progress->StartProgress(QStringLiteral("Архівація"), QStringLiteral("Файл"));
    progress->SetTotalRange(0, 100, 5);
    progress->SetDetailPosition(10);
    EXPECT_FALSE(progress->IsCancelled());
    EXPECT_FALSE(object->FreeOnRelease());
    progress->FinishProgress();
    EXPECT_TRUE(object->FreeOnRelease());
    EXPECT_FALSE(progress->IsCancelled());

    bool destroyed = false;
    auto *own = new NullProgress(&destroyed);
    std::shared_ptr<IShowProgress> first = own->GetInterface<IShowProgress>();
    std::shared_ptr<IShowProgress> second = first;
    first->FinishProgress();
    first.reset();
    EXPECT_FALSE(destroyed); // still referenced
    second.reset();
    EXPECT_TRUE(destroyed);
}

TEST(NullShowProgress, UnfinishedIsFreedWhenTheLastReferenceGoes)
{
    bool destroyed = false;
    // Nothing else keeps the new object's address, so this reference alone must free it, even
    // though FinishProgress is never called.
    std::shared_ptr<IShowProgress> progress = (new NullProgress(&destroyed))->GetInterface<IShowProgress>();
    progress->StartProgress(QString(), QString());
    progress.reset();
    EXPECT_TRUE(destroyed);
}

TEST(UnownedInterface, NeverFrees)
{
    bool destroyed = false;
    // A stack object must not be deleted through a pointer, so dropping p has to leave it intact
    // until the test's scope ends.
    Owned object(&destroyed);
    {
        std::shared_ptr<IShowProgress> p = UnownedInterface<IShowProgress>(&object);
        EXPECT_FALSE(p->IsCancelled());
    }
    EXPECT_FALSE(destroyed);
}
