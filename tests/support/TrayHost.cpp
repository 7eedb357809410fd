/*
 * Starts a mock tray watcher on the given bus, then adds a true host-registered property and a
 * registration method. It reports success only once the mock has answered both calls.
 */
#include "support/TrayHost.h"

#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace TrayHost {

bool start(PrivateBus& bus) {
    if (!bus.startMock(watcher, path, watcher))
        return false;
    for (const QList<QVariant>& call : QList<QList<QVariant>>{
             {"AddProperty", watcher, "IsStatusNotifierHostRegistered",
              QVariant::fromValue(QDBusVariant(true))},
             {"AddMethod", watcher, "RegisterStatusNotifierItem", "s", "", ""},
         }) {
        // The first entry names the mock's own method; the rest are its arguments.
        if (bus.mockCall(watcher, path, call[0].toString(), call.mid(1)).type() != QDBusMessage::ReplyMessage)
            return false;
    }
    return true;
}

} // namespace TrayHost
