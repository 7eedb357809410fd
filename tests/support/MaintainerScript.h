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
// helper's installed path changed to `helperPath`. systemd's tools are stand-ins that do nothing, so
// the machine's own services are never touched.
class MaintainerScript {
public:
    explicit MaintainerScript(const QString& systemBus, const QString& helperPath = {});

    // The script's exit code once it ends, or -1 when it hangs: it is not given a time to keep, since
    // how long a stop takes depends on how busy the machine is.
    int run(const ScriptRun& run);

private:
    QString program(const QString& name);

    QTemporaryDir m_stubs;
    QString m_systemBus;
    QString m_helperPath;
};
