// The service control manager stand-in: services and their states.
//
// Part of the Windows stand-in (Platform/Win, owned by the platform layer).
// A service is the registry key
//   HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\<Name>
// (names case-insensitive, as on Windows) with the values
//   State        REG_DWORD  the current state (SERVICE_STOPPED, ...)
//   DisplayName  REG_SZ     shown name
//   ImagePath    REG_SZ     what runs the service (informational here)
// Windows keeps the state in the service manager's memory; here it lives in
// the key so that every process sees it. The program only queries states;
// starting and stopping are done by the external programs "net start NAME" /
// "net stop NAME" (provided by the XE stand-in), which change the state with
// SetServiceState. Other values of the key belong to whoever registers the
// service.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace Win {

// Service states (the Windows values).
constexpr quint32 SERVICE_STOPPED = 1;
constexpr quint32 SERVICE_START_PENDING = 2;
constexpr quint32 SERVICE_STOP_PENDING = 3;
constexpr quint32 SERVICE_RUNNING = 4;
constexpr quint32 SERVICE_CONTINUE_PENDING = 5;
constexpr quint32 SERVICE_PAUSE_PENDING = 6;
constexpr quint32 SERVICE_PAUSED = 7;

// Windows error codes passed out by the service calls.
constexpr quint32 ERROR_SUCCESS = 0;
constexpr quint32 ERROR_ACCESS_DENIED = 5;
constexpr quint32 ERROR_INVALID_DATA = 13;
constexpr quint32 ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr quint32 ERROR_SERVICE_EXISTS = 1073;

// "SYSTEM\CurrentControlSet\Services" and the key of one service below
// HKEY_LOCAL_MACHINE (no leading "\").
QString ServicesKeyPath();
QString ServiceKeyPath(const QString &name);

// Opening the service manager: true when the services database can be read
// (a missing or empty hive counts as readable). error gets 0 or
// ERROR_ACCESS_DENIED.
bool OpenServiceManager(quint32 *error = nullptr);

// Opening a service for querying: true when it is registered; otherwise
// error = ERROR_SERVICE_DOES_NOT_EXIST (1060).
bool OpenService(const QString &name, quint32 *error = nullptr);

// Queries the state of a service. False with error = 1060 for an unknown
// service, and with error = ERROR_INVALID_DATA when the key has no valid
// State value (state is then 0). On success error = 0.
bool QueryServiceState(const QString &name, quint32 &state, quint32 *error = nullptr);

// Registers a service (or updates the display name and image path of an
// existing one, keeping its state). A new service starts SERVICE_STOPPED.
// False when the registry cannot be written.
bool RegisterService(const QString &name, const QString &displayName = QString(),
                     const QString &imagePath = QString(), quint32 initialState = SERVICE_STOPPED);
// Removes a service key. False when unknown or not writable.
bool UnregisterService(const QString &name);
// Sets the state of a registered service. False with 1060 when unknown, or
// when the registry cannot be written.
bool SetServiceState(const QString &name, quint32 state, quint32 *error = nullptr);
// Names of all registered services (stored spelling).
QStringList ServiceNames();

} // namespace Win
