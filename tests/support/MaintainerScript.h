#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct ScriptRun {
    const char* name;
    const char* script;
    QStringList arguments;
};

// Runs a maintainer script as the package ships it, with the bus at `systemBus` and, when given, the
// helper's installed path changed to `helperPath`, its runtime folder to `runtimeDir` and the sysfs
// tree to `sysfsRoot`. systemd's tools are stand-ins that do nothing, and a folder that does not
// exist stands in for a runtime folder or sysfs tree not given, so the machine's own services,
// battery and /run are never touched.
class MaintainerScript {
public:
    explicit MaintainerScript(const QString& systemBus, const QString& helperPath = {},
                              const QString& runtimeDir = {}, const QString& sysfsRoot = {});

    // The script's exit code once it ends, or -1 when it hangs: it is not given a time to keep, since
    // how long a stop takes depends on how busy the machine is.
    int run(const ScriptRun& run);

private:
    QString program(const QString& name);

    QTemporaryDir m_stubs;
    QString m_systemBus;
    QString m_helperPath;
    QString m_runtimeDir;
    QString m_sysfsRoot;
};
