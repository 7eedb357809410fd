#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <functional>

class QDBusPendingCallWatcher;

// One PackageKit transaction: creates it, runs one method on it and collects the packages it
// reports until it finishes, fails or runs out of time. Deletes itself after reporting.
class PackageKitTransaction : public QObject {
    Q_OBJECT
public:
    struct Result {
        bool succeeded = false;
        // Package ids ("name;version;arch;data") as reported.
        QStringList packageIds;
        QString error;
    };
    using Completion = std::function<void(const Result&)>;

    static void run(const QDBusConnection& bus, const QString& method, const QVariantList& arguments,
                    std::chrono::milliseconds timeout, Completion completion);

private slots:
    void onPackage(uint info, const QString& packageId, const QString& summary);
    void onErrorCode(uint code, const QString& details);
    void onFinished(uint exitCode, uint runtime);

private:
    PackageKitTransaction(const QDBusConnection& bus, const QString& method, const QVariantList& arguments,
                          Completion completion);
    void start(std::chrono::milliseconds timeout);
    void onCreated(QDBusPendingCallWatcher* watcher);
    void onMethodReply(QDBusPendingCallWatcher* watcher);
    void subscribe(const QString& sender, bool on);
    void finish(bool succeeded, const QString& error);

    QDBusConnection m_bus;
    QString m_method;
    QVariantList m_arguments;
    Completion m_completion;
    QString m_sender;
    QString m_path;
    QTimer m_timeout;
    Result m_result;
    bool m_done = false;
};
