/*
 * Makes a private, editable copy of a packaged shell script and runs it to its end. The
 * constructor fills a temporary folder with do-nothing tools; run() has program() write the
 * adapted copy beside them and starts it with that folder first in PATH.
 */
#include "support/MaintainerScript.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

MaintainerScript::MaintainerScript(const QString& systemBus, const QString& helperPath,
                                   const QString& runtimeDir, const QString& sysfsRoot)
    : m_systemBus(systemBus)
    , m_helperPath(helperPath)
    , m_runtimeDir(runtimeDir.isEmpty() ? m_stubs.filePath("no-runtime") : runtimeDir)
    , m_sysfsRoot(sysfsRoot.isEmpty() ? m_stubs.filePath("no-sysfs") : sysfsRoot) {
    for (const char* tool : {"deb-systemd-invoke", "systemctl"}) {
        QFile stub(m_stubs.filePath(tool));
        if (stub.open(QIODevice::WriteOnly))
            stub.write("#!/bin/sh\nexit 0\n");
        stub.close();
        stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

namespace {

// Only a hung script takes this long.
constexpr int kHangMs = 120000;

} // namespace

int MaintainerScript::run(const ScriptRun& run) {
    QProcess script;
    QProcessEnvironment env;
    // The stubs come first, so they win over the real tools. The script gets these two variables
    // and nothing else from the caller's environment.
    env.insert("PATH", m_stubs.path() + ":/usr/sbin:/usr/bin:/sbin:/bin");
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", m_systemBus);
    script.setProcessEnvironment(env);
    script.setProgram(program(run.script));
    script.setArguments(run.arguments);
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start();
    // A script that could not start or was killed by a signal gives -1 too.
    if (!script.waitForFinished(kHangMs) || script.exitStatus() != QProcess::NormalExit)
        return -1;
    return script.exitCode();
}

QString MaintainerScript::program(const QString& name) {
    const QString shipped = QStringLiteral(QUINBLE_BINARY_DIR "/packaging/maintainer/") + name;
    QFile in(shipped);
    QFile out(m_stubs.filePath(name));
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return {};
    QString text = QString::fromUtf8(in.readAll());
    // Replaces whole lines that begin with the assignment: with the value /tmp/x, "runtime=/run/y"
    // becomes "runtime=/tmp/x". The multiline option lets ^ and $ match at line ends inside the
    // text.
    const auto set = [&text](const QString& variable, const QString& value) {
        text.replace(QRegularExpression('^' + variable + "=.*$", QRegularExpression::MultilineOption),
                     variable + '=' + value);
    };
    if (!m_helperPath.isEmpty())
        set("helper", m_helperPath);
    set("runtime", m_runtimeDir);
    set("sysfs", m_sysfsRoot);
    out.write(text.toUtf8());
    // Closed before it is run, as Linux refuses to execute a file that is open for writing.
    out.close();
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return out.fileName();
}
