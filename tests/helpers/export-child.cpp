// An export that is killed while it writes: the application's conversion path (worker, reserved
// output) around an engine that writes a little, says "writing" and then waits until cancelled.
#include "platform/media/MediaConverter.h"
#include "platform/media/MediaWorker.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

#include <unistd.h>

using MediaConverter::ConvertError;
using MediaConverter::Failure;

namespace {

class StalledEngine : public MediaEngine {
public:
    std::optional<Failure> exportVideo(const QString&, const QList<ExportPreset>&, Container,
                                       Job& job) override {
        const int fd = job.openOutput();
        if (fd < 0 || ::write(fd, "moov", 4) != 4)
            return Failure::of(ConvertError::writeFailed);
        std::puts("writing");
        std::fflush(stdout);
        while (!job.cancelled)
            QThread::msleep(20);
        return Failure::cancel();
    }
    std::optional<Failure> convertAudio(const QString&, Container, Job&) override {
        return Failure::of(ConvertError::exportFailed);
    }
    std::optional<Failure> reencodeImage(const QString&, const ImageRequest&, Job&) override {
        return Failure::of(ConvertError::unreadable);
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <source video>\n", argv[0]);
        return 2;
    }
    StalledEngine engine;
    MediaWorker worker(engine);
    MediaConverter::convertVideo(
        worker, QString::fromLocal8Bit(argv[1]), MediaConverter::VideoQuality::high, &app, [](double) {},
        [](const MediaConverter::Result&) { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}
