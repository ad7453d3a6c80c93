/*
 * Wraps dlopen, dlsym and dlclose in an object that holds at most one library. Load drops the
 * earlier library before it looks at the new path, so after a failed Load nothing is loaded.
 * Addresses from Symbol are usable only while their library stays loaded.
 */
#include "Platform/Win/WinLibrary.h"

#include "Platform/Win/WinFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>

namespace Win {

TDynamicLibrary::~TDynamicLibrary() { Unload(); }

bool TDynamicLibrary::Load(const QString &path)
{
    Unload();
    // Cleared after Unload, which may leave an error of its own about the old library.
    m_error.clear();
    const QFileInfo fi(ResolvePath(path));
    if (path.isEmpty() || !fi.isFile()) {
        m_error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ENOENT));
        return false;
    }
    // An absolute name keeps dlopen away from the library search path.
    const QString full = fi.absoluteFilePath();
    // Discards an older pending message, so that the text read after a failure belongs to this
    // call.
    dlerror();
    void *handle = dlopen(QFile::encodeName(full).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *text = dlerror();
        m_error = text ? QString::fromLocal8Bit(text) : full + QStringLiteral(": cannot load");
        return false;
    }
    m_handle = handle;
    m_path = full;
    return true;
}

void *TDynamicLibrary::Symbol(const char *name)
{
    if (!m_handle) {
        m_error = QStringLiteral("No library loaded");
        return nullptr;
    }
    dlerror();
    void *address = dlsym(m_handle, name);
    if (!address) {
        const char *text = dlerror();
        m_error = text ? QString::fromLocal8Bit(text)
                       : m_path + QStringLiteral(": undefined symbol: ") + QString::fromLatin1(name);
    }
    return address;
}

bool TDynamicLibrary::Unload()
{
    if (!m_handle)
        return false;
    const bool ok = dlclose(m_handle) == 0;
    if (!ok) {
        const char *text = dlerror();
        m_error = text ? QString::fromLocal8Bit(text) : QStringLiteral("dlclose failed");
    }
    // The handle is given up even when dlclose fails, so the destructor does not close it a second
    // time.
    m_handle = nullptr;
    m_path.clear();
    return ok;
}

} // namespace Win
