#include "platform/media/engine/VipsImageEncoder.h"

#include <QFile>
#include <QtEndian>

#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using MediaConverter::ConvertError;
using MediaConverter::Failure;

namespace {

// Above any camera's sensor (the largest make about 400 megapixels): a header that claims more is
// refused before a row is decoded.
constexpr double kMaxPixels = 500e6;
constexpr qint64 kPngSignature = 8;
constexpr qint64 kPngCrc = 4;

struct Unref {
    void operator()(void* object) const {
        if (object)
            g_object_unref(object);
    }
};
using ImagePtr = std::unique_ptr<VipsImage, Unref>;
using TargetPtr = std::unique_ptr<VipsTarget, Unref>;
using SourcePtr = std::unique_ptr<VipsSource, Unref>;

using Save = int (*)(VipsImage* image, VipsTarget* target, int quality, bool strip);

struct Saver {
    const char* type;
    const char* name; // for the reason of a refusal
    bool pages;       // holds several pages or frames (from the image's page height)
    Save save;
};

// The savers by destination type; Q acts on the lossy ones.
constexpr Saver kSavers[] = {
    {"image/jpeg", "JPEG", false,
     [](VipsImage* i, VipsTarget* t, int q, bool s) {
         return vips_jpegsave_target(i, t, "Q", q, "strip", s, nullptr);
     }},
    {"image/png", "PNG", false,
     [](VipsImage* i, VipsTarget* t, int, bool s) { return vips_pngsave_target(i, t, "strip", s, nullptr); }},
    {"image/webp", "WebP", true,
     [](VipsImage* i, VipsTarget* t, int q, bool s) {
         return vips_webpsave_target(i, t, "Q", q, "strip", s, nullptr);
     }},
    {"image/tiff", "TIFF", true,
     [](VipsImage* i, VipsTarget* t, int, bool s) {
         return vips_tiffsave_target(i, t, "strip", s, nullptr);
     }},
    {"image/heif", "HEIF", true,
     [](VipsImage* i, VipsTarget* t, int q, bool s) {
         return vips_heifsave_target(i, t, "Q", q, "strip", s, nullptr);
     }},
    {"image/heic", "HEIC", true,
     [](VipsImage* i, VipsTarget* t, int q, bool s) {
         return vips_heifsave_target(i, t, "Q", q, "strip", s, nullptr);
     }},
    {"image/avif", "AVIF", true,
     [](VipsImage* i, VipsTarget* t, int q, bool s) {
         return vips_heifsave_target(i, t, "Q", q, "strip", s, "compression",
                                     VIPS_FOREIGN_HEIF_COMPRESSION_AV1, nullptr);
     }},
    {"image/gif", "GIF", true,
     [](VipsImage* i, VipsTarget* t, int, bool s) { return vips_gifsave_target(i, t, "strip", s, nullptr); }},
};

const Saver* saverFor(const QString& type) {
    const auto* found = std::find_if(std::begin(kSavers), std::end(kSavers),
                                     [&](const Saver& saver) { return type == QLatin1String(saver.type); });
    return found == std::end(kSavers) ? nullptr : found;
}

QString vipsError() {
    QString text = QString::fromUtf8(vips_error_buffer()).trimmed();
    vips_error_clear();
    return text;
}

Failure fail(ConvertError error) {
    return Failure::of(error, vipsError());
}

// Replaces `image` by what `step` made of it; false when the step failed.
template <class Step> bool apply(ImagePtr& image, Step step) {
    VipsImage* out = nullptr;
    if (step(image.get(), &out) != 0)
        return false;
    image.reset(out);
    return true;
}

// Only the header is read here; the pixels are decoded while saving. A picture that cannot be read
// whole fails then, rather than being saved with the missing rows made up. `pages` -1: all of them,
// stacked into one strip of pages (libvips' own form for animations and multi-page files).
ImagePtr load(const QByteArray& path, int pages) {
    // From a source rather than a file name, which libvips would search for options in brackets.
    const SourcePtr input(vips_source_new_from_file(path.constData()));
    if (!input)
        return nullptr;
    return ImagePtr(pages == 1
                        ? vips_image_new_from_source(input.get(), "", "fail_on", VIPS_FAIL_ON_ERROR, nullptr)
                        : vips_image_new_from_source(input.get(), "", "n", pages, "fail_on",
                                                     VIPS_FAIL_ON_ERROR, nullptr));
}

int pageCount(VipsImage* image) {
    return image->Ysize / std::max(1, vips_image_get_page_height(image));
}

// Turned upright by its orientation tag, page by page: the strip turned as a whole would mix its pages.
bool turnUpright(ImagePtr& image) {
    const int pages = pageCount(image.get());
    if (pages <= 1)
        return apply(image, [](VipsImage* in, VipsImage** out) { return vips_autorot(in, out, nullptr); });
    const int pageHeight = vips_image_get_page_height(image.get());
    std::vector<ImagePtr> turned;
    for (int page = 0; page < pages; ++page) {
        VipsImage* cut = nullptr;
        if (vips_crop(image.get(), &cut, 0, page * pageHeight, image->Xsize, pageHeight, nullptr) != 0)
            return false;
        turned.emplace_back(cut);
        if (!apply(turned.back(),
                   [](VipsImage* in, VipsImage** out) { return vips_autorot(in, out, nullptr); }))
            return false;
    }
    std::vector<VipsImage*> strip;
    for (const ImagePtr& page : turned)
        strip.push_back(page.get());
    const int turnedHeight = turned.front()->Ysize;
    if (!apply(image, [&](VipsImage*, VipsImage** out) {
            return vips_arrayjoin(strip.data(), out, int(strip.size()), "across", 1, nullptr);
        }))
        return false;
    vips_image_set_int(image.get(), VIPS_META_PAGE_HEIGHT, turnedHeight);
    return true;
}

// The image as it is to be written: downsized and upright, or at full size as stored; turned upright
// whenever the orientation tag will not travel with it, and in sRGB before its profile is dropped.
bool prepare(ImagePtr& image, const QByteArray& path, const ImageRequest& request) {
    const bool resize = request.maxPixelSize >= 1;
    if (resize) {
        const SourcePtr source(vips_source_new_from_file(path.constData()));
        // Every page of a multi-page image, each fitted; turned below, page by page.
        const char* options = pageCount(image.get()) > 1 ? "n=-1,fail_on=error" : "fail_on=error";
        if (!source || !apply(image, [&](VipsImage*, VipsImage** out) {
                // As a loader option: libvips 8.14 ignores a "fail_on" given to the thumbnail of a source.
                return vips_thumbnail_source(source.get(), out, request.maxPixelSize, "height",
                                             request.maxPixelSize, "size", VIPS_SIZE_DOWN, "no_rotate", TRUE,
                                             "option_string", options, nullptr);
            }))
            return false;
    }
    if ((resize || request.strip) && !turnUpright(image))
        return false;
    // The pixels are upright now: a kept tag must no longer turn them.
    if (resize && !request.strip) {
        if (!apply(image, [](VipsImage* in, VipsImage** out) { return vips_copy(in, out, nullptr); }))
            return false;
        vips_image_set_int(image.get(), VIPS_META_ORIENTATION, 1);
    }
    if (request.strip && vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME))
        return apply(image, [](VipsImage* in, VipsImage** out) {
            return vips_icc_transform(in, out, "srgb", "embedded", TRUE, nullptr);
        });
    return true;
}

// The frame count an animated PNG announces before its image data; 1 for a still one. libvips reads
// only its first frame.
int animatedPngFrames(const QByteArray& path) {
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(kPngSignature))
        return 1;
    for (;;) {
        const QByteArray head = file.read(8);
        if (head.size() < 8 || head.mid(4) == "IDAT" || head.mid(4) == "IEND")
            return 1;
        const quint32 length = qFromBigEndian<quint32>(head.constData());
        if (head.mid(4) == "acTL") {
            const QByteArray frames = file.read(4);
            return frames.size() == 4
                       ? int(std::clamp<quint32>(qFromBigEndian<quint32>(frames.constData()), 1, 1u << 20))
                       : 1;
        }
        if (!file.seek(file.pos() + qint64(length) + kPngCrc))
            return 1;
    }
}

QString pagesText(VipsImage* image, int pages) {
    // An animation's pages are its frames.
    return (vips_image_get_typeof(image, "delay") ? QStringLiteral("%1 frames") : QStringLiteral("%1 pages"))
        .arg(pages);
}

// Every page of the source, or why the output cannot keep them: `image` holds the first page on entry
// and all of them stacked on return; a type of one image gets the first alone when that will do.
std::optional<Failure> takePages(ImagePtr& image, const QByteArray& path, const Saver* saver,
                                 const ImageRequest& request, MediaEngine::Job& job) {
    const char* loader = nullptr;
    const bool png = vips_image_get_string(image.get(), VIPS_META_LOADER, &loader) == 0 &&
                     std::strncmp(loader, "pngload", 7) == 0;
    if (const int frames = png ? animatedPngFrames(path) : 1; frames > 1) {
        if (!request.firstPageWillDo)
            return Failure::cannotKeep(
                ConvertError::unreadable,
                QStringLiteral("the %1 frames of an animated PNG can’t be kept").arg(frames));
        job.firstPageOnly = true;
    }
    const int pages = vips_image_get_n_pages(image.get());
    if (pages <= 1)
        return std::nullopt;
    const QString what = pagesText(image.get(), pages);
    if (saver && !saver->pages) {
        if (!request.firstPageWillDo)
            return Failure::cannotKeep(
                ConvertError::writeFailed,
                QStringLiteral("%1 can’t hold its %2").arg(QLatin1String(saver->name), what));
        job.firstPageOnly = true;
        return std::nullopt;
    }
    image = load(path, -1);
    if (image)
        return std::nullopt;
    Failure failure = Failure::cannotKeep(ConvertError::unreadable,
                                          QStringLiteral("its %1 can’t be read as one picture").arg(what));
    failure.message += QStringLiteral(": ") + vipsError();
    return failure;
}

} // namespace

std::optional<Failure> reencodeWithVips(const QString& source, const ImageRequest& request,
                                        MediaEngine::Job& job) {
    const QByteArray path = QFile::encodeName(source);
    ImagePtr image = load(path, 1);
    if (!image)
        return fail(ConvertError::unreadable);
    const Saver* saver = saverFor(request.type);
    if (std::optional<Failure> failure = takePages(image, path, saver, request, job))
        return failure;
    // Per page: an animation's frames are decoded one after another.
    if (double(vips_image_get_width(image.get())) * vips_image_get_page_height(image.get()) > kMaxPixels)
        return Failure::of(ConvertError::unreadable, QStringLiteral("larger than 500 megapixels"));
    const int fd = job.openOutput();
    if (fd < 0 || !saver)
        return Failure::of(ConvertError::writeFailed, QStringLiteral("no saver for ") + request.type);
    if (!prepare(image, path, request))
        return fail(ConvertError::unreadable);
    if (job.cancelled)
        return Failure::cancel();
    TargetPtr target(vips_target_new_to_descriptor(fd));
    const int quality = std::clamp(int(std::lround(request.quality * 100)), 1, 100);
    if (!target || saver->save(image.get(), target.get(), quality, request.strip) != 0)
        return fail(ConvertError::writeFailed);
    return std::nullopt;
}
