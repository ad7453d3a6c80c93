#include "SharedCode6/Util/uInterfaceShared.h"

TcNullInterfacedObject::TcNullInterfacedObject() : m_alive(std::make_shared<bool>(true)) {}

TcNullInterfacedObject::~TcNullInterfacedObject() = default;

int TcNullInterfacedObject::AddRef() { return 1; }

int TcNullInterfacedObject::Release()
{
    if (!m_freeOnRelease)
        return 1;
    delete this;
    return 0;
}

void TcNullInterfacedObject::LastReferenceReleased() { Release(); }

std::shared_ptr<void> TcNullInterfacedObject::Reference()
{
    if (auto existing = m_reference.lock())
        return existing;
    // One count for all references handed out; its end is one release, unless
    // the owner has freed the object in the meantime.
    std::weak_ptr<bool> alive = m_alive;
    std::shared_ptr<void> reference(this, [alive](void *object) {
        if (!alive.expired())
            static_cast<TcNullInterfacedObject *>(object)->LastReferenceReleased();
    });
    m_reference = reference;
    return reference;
}

void TcNullIShowProgressImp::LastReferenceReleased()
{
    SetFreeOnRelease(true);
    Release();
}

std::shared_ptr<IShowProgress> NullShowProgress()
{
    return (new TcNullIShowProgressImp)->GetInterface<IShowProgress>();
}
