// Loading shared libraries and finding their entry points (LoadLibrary,
// GetProcAddress, FreeLibrary).
//
// Part of the Windows stand-in (Platform/Win, owned by the platform layer).
// Item libraries and the update handler "uh.dll" keep their Windows file
// names but are ELF shared objects, loaded with dlopen (RTLD_NOW |
// RTLD_LOCAL). A path is resolved case-insensitively and made absolute, so
// the library search path is never used. The entry points use the platform's
// C calling convention.
#pragma once

#include <QString>

namespace Win {

class TDynamicLibrary {
public:
    TDynamicLibrary() = default;
    // Unloads the library when still loaded.
    ~TDynamicLibrary();
    TDynamicLibrary(const TDynamicLibrary &) = delete;
    TDynamicLibrary &operator=(const TDynamicLibrary &) = delete;

    // Loads the library file (an earlier one is unloaded first). False when
    // the file is missing or cannot be loaded; ErrorText tells why (dlerror).
    bool Load(const QString &path);
    bool IsLoaded() const { return m_handle != nullptr; }
    QString FileName() const { return m_path; }

    // Address of an exported symbol; nullptr when missing (ErrorText set) or
    // when nothing is loaded.
    void *Symbol(const char *name);
    template <typename F>
    F Function(const char *name)
    {
        return reinterpret_cast<F>(Symbol(name));
    }

    // Unloads (true when it was loaded and dlclose succeeded).
    bool Unload();
    QString ErrorText() const { return m_error; }

private:
    void *m_handle = nullptr;
    QString m_path;
    QString m_error;
};

} // namespace Win
