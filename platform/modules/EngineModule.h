#pragma once

#include "core/FileLog.h"
#include "platform/modules/EngineLog.h"

#include <QLibrary>
#include <QString>

#include <memory>
#include <mutex>

// <program folder>/../lib/quinble/lib<name>.so, in the build tree as when installed.
QString engineModulePath(const QString& name);

// The address of `symbol` in the module at `path`, loading it; null, and logged, when either is missing.
QFunctionPointer resolveEngineFactory(QLibrary& library, const QString& path, const char* symbol);

// One engine made by the module's factory `Engine* symbol(EngineLog)` on the first call that needs it.
// The module stays mapped once loaded: the engine's threads run its code until they are joined.
template <class Engine> class ModuleEngine {
public:
    ModuleEngine(QString path, const char* symbol)
        : m_path(std::move(path))
        , m_symbol(symbol) {}

    // Null when the module cannot be loaded.
    Engine* get() {
        std::call_once(m_loaded, [this] {
            using Create = Engine* (*)(EngineLog);
            if (auto create = reinterpret_cast<Create>(resolveEngineFactory(m_library, m_path, m_symbol)))
                m_engine.reset(create(&appLog));
        });
        return m_engine.get();
    }

private:
    QString m_path;
    const char* m_symbol;
    std::once_flag m_loaded;
    QLibrary m_library;
    std::unique_ptr<Engine> m_engine;
};
