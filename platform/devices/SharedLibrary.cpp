/*
 * Opens the first loadable library from a list of names and looks up its symbols, giving null when
 * none opened.
 */
#include "platform/devices/SharedLibrary.h"

#include <dlfcn.h>

SharedLibrary::SharedLibrary(const QStringList& names) {
    for (const QString& name : names) {
        m_handle = ::dlopen(name.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle)
            return;
    }
}

void* SharedLibrary::symbol(const char* name) const {
    return m_handle ? ::dlsym(m_handle, name) : nullptr;
}
