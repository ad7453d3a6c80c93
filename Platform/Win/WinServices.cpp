/*
 * Keeps service records in the file-backed registry, one key per service in the local machine
 * hive, with the service's state as a number in that key. No process is started or stopped here;
 * the functions only read and change these records. Each call that needs the registry makes its
 * own TRegistry, so the hive is the only state shared between calls.
 */
#include "Platform/Win/WinServices.h"

#include "Platform/Win/WinRegistry.h"

namespace Win {

namespace {

const QString kStateValue = QStringLiteral("State");

void setError(quint32 *error, quint32 code)
{
    if (error)
        *error = code;
}

// A name that is one key below Services (no separators, not empty).
bool validName(const QString &name)
{
    // The registry ignores empty path parts, so an empty name would mean the Services key itself,
    // and UnregisterService would delete every service. A backslash would reach a deeper key.
    return !name.trimmed().isEmpty() && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char('/'));
}

// The leading backslash makes the path start at the root even while a key is open, which
// SetServiceState relies on when it checks the key again after a failed write.
QString absoluteKey(const QString &name) { return QLatin1Char('\\') + ServiceKeyPath(name); }

} // namespace

QString ServicesKeyPath() { return QStringLiteral("SYSTEM\\CurrentControlSet\\Services"); }

QString ServiceKeyPath(const QString &name) { return ServicesKeyPath() + QLatin1Char('\\') + name; }

bool OpenServiceManager(quint32 *error)
{
    // No connection is made; a missing hive passes, since it counts as an empty one.
    if (!IsHiveReadable(HKEY_LOCAL_MACHINE)) {
        setError(error, ERROR_ACCESS_DENIED);
        return false;
    }
    setError(error, ERROR_SUCCESS);
    return true;
}

bool OpenService(const QString &name, quint32 *error)
{
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!validName(name) || !reg.KeyExists(absoluteKey(name))) {
        setError(error, ERROR_SERVICE_DOES_NOT_EXIST);
        return false;
    }
    setError(error, ERROR_SUCCESS);
    return true;
}

bool QueryServiceState(const QString &name, quint32 &state, quint32 *error)
{
    state = 0;
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!validName(name) || !reg.OpenKeyReadOnly(absoluteKey(name))) {
        setError(error, ERROR_SERVICE_DOES_NOT_EXIST);
        return false;
    }
    // Tested first because ReadInteger raises for a missing value or one of another type.
    if (reg.GetDataType(kStateValue) != REG_DWORD) {
        setError(error, ERROR_INVALID_DATA);
        return false;
    }
    const quint32 value = quint32(reg.ReadInteger(kStateValue));
    // Both ends of the range are accepted. On refusal state keeps the 0 set at the start.
    if (value < SERVICE_STOPPED || value > SERVICE_PAUSED) {
        setError(error, ERROR_INVALID_DATA);
        return false;
    }
    state = value;
    setError(error, ERROR_SUCCESS);
    return true;
}

bool RegisterService(const QString &name, const QString &displayName, const QString &imagePath,
                     quint32 initialState)
{
    if (!validName(name))
        return false;
    try {
        TRegistry reg(KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // Must be asked before OpenKey, which creates the key and would make each service look
        // registered already.
        const bool existed = reg.KeyExists(absoluteKey(name));
        if (!reg.OpenKey(absoluteKey(name), true))
            return false;
        reg.WriteString(QStringLiteral("DisplayName"), displayName.isEmpty() ? name : displayName);
        reg.WriteString(QStringLiteral("ImagePath"), imagePath);
        // Registering again updates the name and path but keeps a stored state; initialState is
        // used only for a new key or when no REG_DWORD state is there.
        if (!existed || reg.GetDataType(kStateValue) != REG_DWORD)
            reg.WriteInteger(kStateValue, qint32(initialState));
        return true;
    } catch (const ERegistryException &) {
        return false;
    }
}

bool UnregisterService(const QString &name)
{
    if (!validName(name))
        return false;
    TRegistry reg(KEY_ALL_ACCESS);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    return reg.DeleteKey(absoluteKey(name));
}

bool SetServiceState(const QString &name, quint32 state, quint32 *error)
{
    TRegistry reg(KEY_READ | KEY_SET_VALUE);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // OpenKey answers false both for a missing key and for an unwritable hive. Testing existence
    // first lets the two get different error codes.
    if (!validName(name) || !reg.KeyExists(absoluteKey(name))) {
        setError(error, ERROR_SERVICE_DOES_NOT_EXIST);
        return false;
    }
    if (!reg.OpenKey(absoluteKey(name), false)) {
        setError(error, ERROR_ACCESS_DENIED);
        return false;
    }
    try {
        reg.WriteInteger(kStateValue, qint32(state));
    } catch (const ERegistryException &) {
        // Deleted meanwhile, or the hive became read-only.
        setError(error, reg.KeyExists(absoluteKey(name)) ? ERROR_ACCESS_DENIED : ERROR_SERVICE_DOES_NOT_EXIST);
        return false;
    }
    setError(error, ERROR_SUCCESS);
    return true;
}

QStringList ServiceNames()
{
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(QLatin1Char('\\') + ServicesKeyPath()))
        return {};
    // Lists each key directly below Services, whether or not it holds a valid state.
    return reg.GetKeyNames();
}

} // namespace Win
