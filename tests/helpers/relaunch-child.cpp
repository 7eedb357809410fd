// Run by the relaunch test with the arguments of a launch: the first run relaunches itself, and the
// new instance writes the arguments it was given, one per line, to QUINBLE_RELAUNCH_RECORD.
#include "platform/relaunch/ProcessRelauncher.h"

#include <QCoreApplication>
#include <QSaveFile>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("QUINBLE_RELAUNCHED")) {
        // Whole or not at all, so the test never reads a half-written list.
        QSaveFile record(qEnvironmentVariable("QUINBLE_RELAUNCH_RECORD"));
        if (!record.open(QIODevice::WriteOnly))
            return 1;
        record.write(QCoreApplication::arguments().mid(1).join('\n').toUtf8());
        return record.commit() ? 0 : 1;
    }
    qputenv("QUINBLE_RELAUNCHED", "1");
    return ProcessRelauncher().startNewInstance() ? 0 : 1;
}
