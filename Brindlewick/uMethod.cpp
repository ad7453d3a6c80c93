/*
 * Keeps a second shared reference to the algorithm object beside the caller's, so the object lives
 * at least until its slot is cleared. Creation reads the parameters, checks the capacity and
 * stores one object in both places; release finds the slot by address and empties both.
 */
#include "Brindlewick/uMethod.h"

#include "Brindlewick/cAlgorithmPatch.h"
#include "Platform/Vcl/SysUtils.h"

#include <array>

namespace {
constexpr int SlotCount = 2;

struct Registry {
    std::array<std::shared_ptr<TcAlgorithmPatch>, SlotCount> objects;
    int created = 0;
};

// Built on the first call and kept until the process ends, so both functions work on one counter
// and one array.
Registry &TheRegistry()
{
    static Registry registry;
    return registry;
}
} // namespace

bool CreateAlgorithm(const QString &updateName, IParamServer *paramServer, IProgressUpdater *progress,
                     std::shared_ptr<IAlgorithmExecutor> &algorithm)
{
    Q_UNUSED(updateName);
    NUV_ASSERT(paramServer, QString());
    NUV_ASSERT(progress, QString());
    TParamStruct params;
    const int delivered = paramServer->GetParams(
        {ParamSettingsDocument, ParamArchive, ParamCurrentVersion, ParamIniFileName, ParamUpdateName,
         ParamTargetVersion},
        params);
    NUV_ASSERT(delivered > 4, QString());

    Registry &registry = TheRegistry();
    // With a counter of 0 or 1 the sum is 1 or 2 and passes; at 2 it is 3 and fails here, before
    // the counter could index past the array.
    NUV_ASSERT(registry.created + 1 <= SlotCount,
               QStringLiteral("кол-во создаваемых обьектов должно быть не больше длины массива\r\n"));
    // Counted before the object is made: a failed construction uses up its
    // place as well.
    const int slot = registry.created++;
    auto object = std::make_shared<TcAlgorithmPatch>(params, progress);
    registry.objects[slot] = object;
    algorithm = object;
    return true;
}

void ReleaseAlgorithm(std::shared_ptr<IAlgorithmExecutor> &algorithm)
{
    if (!algorithm)
        return;
    for (auto &slot : TheRegistry().objects) {
        // The slot's pointer is converted to the interface first, so two addresses of the same
        // base are compared.
        if (slot && static_cast<IAlgorithmExecutor *>(slot.get()) == algorithm.get()) {
            algorithm.reset();
            slot.reset();
            return;
        }
    }
    NUV_ASSERT(false, QStringLiteral("Обьект Алгоритм не уничтожен по причине отсутствия его в списке\r\n"));
}
