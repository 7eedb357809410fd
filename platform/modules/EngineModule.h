#pragma once

#include "core/FileLog.h"
#include "platform/modules/EngineLog.h"

#include <QLibrary>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <tuple>

// <program folder>/../lib/quinble/modules/lib<name>.so, in the build tree as when installed.
QString engineModulePath(const QString& name);

// The address of `symbol` in the module at `path`, loading it; null, and logged, when either is missing.
QFunctionPointer resolveEngineFactory(QLibrary& library, const QString& path, const char* symbol);

// One engine made by the module's factory `Engine* symbol(EngineLog, Arguments...)` on the first call
// that needs it. The module stays mapped once loaded: the engine's threads run its code until they are
// joined.
template <class Engine, class... Arguments> class ModuleEngine {
public:
    ModuleEngine(QString path, const char* symbol, Arguments... arguments)
        : m_path(std::move(path))
        , m_symbol(symbol)
        , m_arguments(arguments...) {}

    // Null when the module cannot be loaded.
    Engine* get() {
        std::call_once(m_loaded, [this] {
            using Create = Engine* (*)(EngineLog, Arguments...);
            if (auto create = reinterpret_cast<Create>(resolveEngineFactory(m_library, m_path, m_symbol)))
                m_engine.reset(
                    std::apply([create](auto&&... a) { return create(&appLog, a...); }, m_arguments));
            m_made = m_engine.get();
        });
        return m_engine.get();
    }

    // The engine an earlier call made, without loading the module; null before that.
    Engine* made() const { return m_made.load(); }

private:
    QString m_path;
    const char* m_symbol;
    std::tuple<Arguments...> m_arguments;
    std::once_flag m_loaded;
    QLibrary m_library;
    std::unique_ptr<Engine> m_engine;
    std::atomic<Engine*> m_made{nullptr};
};
