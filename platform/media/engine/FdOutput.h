#pragma once

#include <QString>

struct AVFormatContext;
struct AVIOContext;

// A muxer named outright (never guessed from a file name) that writes through a descriptor it does
// not own, so the file it fills is exactly the one the caller reserved.
class FdOutput {
public:
    FdOutput() = default;
    ~FdOutput();
    FdOutput(const FdOutput&) = delete;
    FdOutput& operator=(const FdOutput&) = delete;

    // `brand`, when given, is the MPEG-4 family's major brand.
    bool open(const char* muxer, const char* brand, int fd, QString& error);
    AVFormatContext* context() const { return m_context; }
    // Writes the header with the streams added so far.
    bool start(QString& error);
    // Writes the trailer and flushes everything to the descriptor.
    bool finish(QString& error);

private:
    AVFormatContext* m_context = nullptr;
    AVIOContext* m_io = nullptr;
    int m_fd = -1;
};
