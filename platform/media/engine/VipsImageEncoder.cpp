#include "platform/media/engine/VipsImageEncoder.h"

#include "platform/media/engine/PictureEnd.h"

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

int orientationOf(VipsImage* image) {
    int orientation = 1;
    if (vips_image_get_typeof(image, VIPS_META_ORIENTATION))
        vips_image_get_int(image, VIPS_META_ORIENTATION, &orientation);
    return orientation;
}

// Turned upright by its orientation tag, page by page: the strip turned as a whole would mix its pages.
// An upright picture is left alone. Pages are never joined straight from a cut of the strip: libvips
// 8.14 joins such cuts of a picture it decoded into a temporary file (above 100 MB) from memory it has
// already let go, and crashes; a turned page is rendered by its turn first.
bool turnUpright(ImagePtr& image) {
    if (orientationOf(image.get()) == 1)
        return true;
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

bool deep(VipsImage* image) {
    return vips_format_sizeof(image->BandFmt) > 1;
}

// Every page fitted inside size × size at the depth it has, each page a whole number of rows high.
bool fitAsItIs(ImagePtr& image, int size) {
    const int pageHeight = vips_image_get_page_height(image.get());
    const double scale = std::min(1.0, double(size) / std::max(image->Xsize, pageHeight));
    if (scale >= 1)
        return true;
    const int width = std::max(1, int(std::lround(image->Xsize * scale)));
    const int height = std::max(1, int(std::lround(pageHeight * scale)));
    const bool pages = pageCount(image.get()) > 1;
    if (!apply(image, [&](VipsImage* in, VipsImage** out) {
            return vips_resize(in, out, double(width) / in->Xsize, "vscale", double(height) / pageHeight,
                               nullptr);
        }))
        return false;
    if (pages)
        vips_image_set_int(image.get(), VIPS_META_PAGE_HEIGHT, height);
    return true;
}

// Fitted page by page. The thumbnail makes every picture 8-bit sRGB, so a deeper one is resized as it
// is. A turned single picture is held whole once downsized, as turning reads its rows out of order,
// which a streamed decode refuses; the pages of a turned multi-page picture are fitted from the picture
// as loaded, which can be read in any order, since each is turned on its own.
bool downsize(ImagePtr& image, const QByteArray& path, int size) {
    if (deep(image.get()))
        return fitAsItIs(image, size);
    const bool pages = pageCount(image.get()) > 1;
    const bool turned = orientationOf(image.get()) != 1;
    if (pages && turned)
        return apply(image, [&](VipsImage* in, VipsImage** out) {
            return vips_thumbnail_image(in, out, size, "height", size, "size", VIPS_SIZE_DOWN, "no_rotate",
                                        TRUE, nullptr);
        });
    const SourcePtr source(vips_source_new_from_file(path.constData()));
    const char* options = pages ? "n=-1,fail_on=error" : "fail_on=error";
    if (!source || !apply(image, [&](VipsImage*, VipsImage** out) {
            // As a loader option: libvips 8.14 ignores a "fail_on" given to the thumbnail of a source.
            return vips_thumbnail_source(source.get(), out, size, "height", size, "size", VIPS_SIZE_DOWN,
                                         "no_rotate", TRUE, "option_string", options, nullptr);
        }))
        return false;
    return !turned || apply(image, [](VipsImage* in, VipsImage** out) {
        return (*out = vips_image_copy_memory(in)) ? 0 : -1;
    });
}

// The image as it is to be written: downsized and upright, or at full size as stored; turned upright
// whenever the orientation tag will not travel with it, and in sRGB before its profile is dropped, at
// the depth it had.
bool prepare(ImagePtr& image, const QByteArray& path, const ImageRequest& request) {
    const bool resize = request.maxPixelSize >= 1;
    if (resize && !downsize(image, path, request.maxPixelSize))
        return false;
    if ((resize || request.strip) && !turnUpright(image))
        return false;
    // The pixels are upright now: a kept tag must no longer turn them.
    if (resize && !request.strip) {
        if (!apply(image, [](VipsImage* in, VipsImage** out) { return vips_copy(in, out, nullptr); }))
            return false;
        vips_image_set_int(image.get(), VIPS_META_ORIENTATION, 1);
    }
    if (request.strip && vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME)) {
        const int depth = deep(image.get()) ? 16 : 8;
        return apply(image, [depth](VipsImage* in, VipsImage** out) {
            return vips_icc_transform(in, out, "srgb", "embedded", TRUE, "depth", depth, nullptr);
        });
    }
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

bool loadedBy(VipsImage* image, const char* loader) {
    const char* name = nullptr;
    return vips_image_get_string(image, VIPS_META_LOADER, &name) == 0 &&
           std::strncmp(name, loader, std::strlen(loader)) == 0;
}

// A GIF or TIFF that ends before its structure does is refused: libvips would make up what is missing.
std::optional<Failure> cutShort(VipsImage* image, const QByteArray& path) {
    const bool gif = loadedBy(image, "gifload");
    if (!gif && !loadedBy(image, "tiffload"))
        return std::nullopt;
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return Failure::of(ConvertError::unreadable, file.errorString());
    const uchar* mapped = file.map(0, file.size());
    const QByteArray bytes =
        mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(file.size()))
               : file.readAll();
    if (gif ? PictureEnd::gifIsWhole(bytes) : PictureEnd::tiffIsWhole(bytes))
        return std::nullopt;
    return Failure::cannotKeep(ConvertError::unreadable, gif ? QStringLiteral("the GIF file is cut off")
                                                             : QStringLiteral("the TIFF file is cut off"));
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
    if (const int frames = loadedBy(image.get(), "pngload") ? animatedPngFrames(path) : 1; frames > 1) {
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
    if (std::optional<Failure> failure = cutShort(image.get(), path))
        return failure;
    const Saver* saver = saverFor(request.type);
    if (std::optional<Failure> failure = takePages(image, path, saver, request, job))
        return failure;
    // Per page: an animation's frames are decoded one after another.
    if (double(vips_image_get_width(image.get())) * vips_image_get_page_height(image.get()) > kMaxPixels)
        return Failure::of(ConvertError::unreadable, QStringLiteral("larger than 500 megapixels"));
    if (!saver)
        return Failure::of(ConvertError::writeFailed, QStringLiteral("no saver for ") + request.type);
    const int fd = job.openOutput();
    if (fd < 0)
        return Failure::of(ConvertError::writeFailed, QStringLiteral("no output could be made"));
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
