#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// One launch of the real application with folders of its own, so what it writes can be seen. Its
// XDG folders and home are named after their variables inside home() ("XDG_STATE_HOME", ...).
class AppLaunch {
public:
    // `prepare` runs with home() before the application starts, to place files it should find;
    // `arguments` are its command line; `extra` adds to its environment (QUINBLE_PREVIEW among others).
    AppLaunch(const QString& sessionBus, const QString& runtimeDir,
              const std::function<void(const QString& home)>& prepare = {}, const QStringList& arguments = {},
              const QProcessEnvironment& extra = {});
    // Inside a desktop session: its environment (buses, runtime folder, display, QT_QPA_PLATFORM).
    AppLaunch(const QProcessEnvironment& session, const QStringList& arguments,
              const std::function<void(const QString& home)>& prepare = {});
    ~AppLaunch();
    AppLaunch(const AppLaunch&) = delete;
    AppLaunch& operator=(const AppLaunch&) = delete;

    QString home() const { return m_home.path(); }
    QProcess& process() { return m_process; }
    qint64 pid() const { return m_process.processId(); }
    bool endsWithin(int ms) { return m_process.waitForFinished(ms); }
    QString errorOutput() const;
    // What it printed to standard output so far.
    QString output() const;
    // Every entry the launch left at the top of home().
    QStringList filesWritten() const;

private:
    void start(QProcessEnvironment env, const std::function<void(const QString& home)>& prepare,
               const QStringList& arguments, const QProcessEnvironment& extra = {});

    QTemporaryDir m_home;
    QTemporaryDir m_output;
    QProcess m_process;
};
