#include "Brindlewick/cListenerControl.h"

#include "SharedCode6/Util/uUtilites.h"

namespace {

bool runListenerControl(const QString &verb, const QString &listenerName)
{
    // No start-up record: the utility's output is dropped, as a hidden
    // console would swallow it.
    return RunAndWait(QStringLiteral("lsnrctl %1 %2").arg(verb, listenerName)) == 0;
}

} // namespace

bool TcListenerControl::StopListener(const QString &listenerName)
{
    return runListenerControl(QStringLiteral("stop"), listenerName);
}

bool TcListenerControl::StartListener(const QString &listenerName)
{
    return runListenerControl(QStringLiteral("start"), listenerName);
}

bool TcListenerControl::IsListenerRunning(const QString &listenerName)
{
    return runListenerControl(QStringLiteral("status"), listenerName);
}
