/*
 * Finds an engine module relative to the program's folder and looks up its factory, loading the
 * library on the way.
 */
#include "platform/modules/EngineModule.h"

#include <QCoreApplication>

QString engineModulePath(const QString& name) {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/quinble/modules/lib") + name +
           QStringLiteral(".so");
}

QFunctionPointer resolveEngineFactory(QLibrary& library, const QString& path, const char* symbol) {
    library.setFileName(path);
    QFunctionPointer factory = library.resolve(symbol);
    // A library that does not load and a missing symbol both end here; errorString tells which.
    if (!factory)
        appLog(QStringLiteral("Engine module unavailable: ") + library.errorString(),
               QStringLiteral("ERROR"));
    return factory;
}
