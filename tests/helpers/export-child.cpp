// An export that is killed while it writes: the application's conversion path (worker, reserved
// output) around an engine that writes a little, says "writing" and then waits until cancelled. With
// "finished" after the source, the engine finishes at once, and the child says "finished" once the
// output is in place, before its result is handed over, and waits there.
#include "platform/media/MediaConverter.h"
#include "platform/media/MediaWorker.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

#include <unistd.h>

using MediaConverter::ConvertError;
using MediaConverter::Failure;

namespace {

class StalledEngine : public MediaEngine {
public:
    explicit StalledEngine(bool finishes)
        : m_finishes(finishes) {}

    std::optional<Failure> exportVideo(const QString&, const QList<ExportPreset>&, Container,
                                       Job& job) override {
        const int fd = job.openOutput();
        if (fd < 0 || ::write(fd, "moov", 4) != 4)
            return Failure::of(ConvertError::writeFailed);
        if (m_finishes)
            return std::nullopt;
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

private:
    bool m_finishes;
};

// Without running the event loop, so the finished job's result stays queued.
void sayWhenFinished(const QString& source) {
    const QString output =
        QFileInfo(source).absolutePath() + '/' + QFileInfo(source).completeBaseName() + ".mp4";
    while (QFileInfo(output).size() != 4)
        QThread::msleep(10);
    std::puts("finished");
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <source video> [finished]\n", argv[0]);
        return 2;
    }
    const bool finishes = argc == 3 && QByteArray(argv[2]) == "finished";
    StalledEngine engine(finishes);
    MediaWorker worker(engine);
    MediaConverter::convertVideo(
        worker, QString::fromLocal8Bit(argv[1]), MediaConverter::VideoQuality::high, &app, [](double) {},
        [](const MediaConverter::Result&) { QCoreApplication::quit(); });
    if (finishes)
        sayWhenFinished(QString::fromLocal8Bit(argv[1]));
    return QCoreApplication::exec();
}
