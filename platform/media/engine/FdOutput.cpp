/*
 * Lets an FFmpeg muxer write to an already open descriptor through a custom AVIOContext. The order
 * is open(), streams added to context(), start(), packets, then finish(). Muxed bytes gather in
 * the I/O buffer, which writeAll() empties, while seekTo() serves the muxer's seeks and size
 * queries. The descriptor is never closed here.
 */
#include "platform/media/engine/FdOutput.h"

#include "platform/media/engine/FFmpegHandles.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kBufferSize = 1 << 16;

int writeAll(void* opaque, uint8_t* data, int size) {
    const int fd = *static_cast<int*>(opaque);
    int done = 0;
    // write() may take only part: if 40000 of 65536 bytes go out, the next round sends the
    // remaining 25536 from data + 40000.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return AVERROR(errno ? errno : EIO);
        done += int(n);
    }
    return size;
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat info {};
        return ::fstat(fd, &info) == 0 ? int64_t(info.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag, which lseek() doesn't know, so it is masked out.
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

} // namespace

FdOutput::~FdOutput() {
    if (m_context)
        avformat_free_context(m_context);
    if (m_io) {
        // Freed through the context, since libavformat may have replaced the buffer given in
        // open(); avio_context_free() leaves it alone.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
}

bool FdOutput::open(const char* muxer, const char* brand, int fd, QString& error) {
    m_fd = fd;
    const int code = avformat_alloc_output_context2(&m_context, nullptr, muxer, nullptr);
    if (code < 0 || !m_context) {
        error = ffmpegError(code);
        return false;
    }
    if (brand)
        av_opt_set(m_context->priv_data, "brand", brand, 0);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    // The callbacks keep a pointer to m_fd, so this object must stay in place while m_io lives.
    m_io = buffer ? avio_alloc_context(buffer, kBufferSize, 1, &m_fd, nullptr, writeAll, seekTo) : nullptr;
    if (!m_io) {
        av_free(buffer);
        error = QStringLiteral("out of memory");
        return false;
    }
    m_io->seekable = AVIO_SEEKABLE_NORMAL;
    m_context->pb = m_io;
    m_context->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

bool FdOutput::start(QString& error) {
    const int code = avformat_write_header(m_context, nullptr);
    if (code < 0)
        error = ffmpegError(code);
    return code >= 0;
}

bool FdOutput::finish(QString& error) {
    int code = av_write_trailer(m_context);
    avio_flush(m_io);
    // avio_flush() returns nothing, so a failed write shows only in m_io->error; a trailer error
    // takes precedence.
    if (code >= 0 && m_io->error < 0)
        code = m_io->error;
    if (code < 0)
        error = ffmpegError(code);
    return code >= 0;
}
