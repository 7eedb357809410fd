#include "platform/media/engine/VipsImageEncoder.h"

#include "platform/media/engine/PictureEnd.h"
#include "platform/media/engine/TiffImages.h"
#include "platform/media/engine/VipsJobScope.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <QtEndian>

#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/statvfs.h>
#include <unistd.h>

using MediaConverter::ConvertError;
using MediaConverter::Failure;

namespace {

// Above any camera's sensor (the largest make about 400 megapixels): a header that claims more is
// refused before a row is decoded.
constexpr double kMaxPixels = 500e6;
constexpr qint64 kPngSignature = 8;
// The loaders of the picture types the tools offer, by libvips' class names.
constexpr const char* kOfferedLoaders[] = {"VipsForeignLoadJpeg", "VipsForeignLoadPng",
                                           "VipsForeignLoadWebp", "VipsForeignLoadTiff",
                                           "VipsForeignLoadHeif", "VipsForeignLoadNsgif"};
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

// One try at a picture: the job it writes for, and whether its failure quotes libvips' text, which is
// the job's own only when no other job ran beside it.
struct Attempt {
    MediaEngine::Job& job;
    bool quotesLibvips = false;

    QString libvipsError() {
        quotesLibvips = true;
        return VipsJobScope::takeError();
    }
    Failure fail(ConvertError error) { return Failure::of(error, libvipsError()); }
};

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

QByteArray mapWhole(QFile& file) {
    const uchar* mapped = file.map(0, file.size());
    return mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(file.size()))
                  : file.readAll();
}

// A GIF or TIFF that ends before its structure does is refused: libvips would make up what is missing.
std::optional<Failure> cutShort(VipsImage* image, const QByteArray& path) {
    const bool gif = loadedBy(image, "gifload");
    if (!gif && !loadedBy(image, "tiffload"))
        return std::nullopt;
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return Failure::of(ConvertError::unreadable, file.errorString());
    const QByteArray bytes = mapWhole(file);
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
                                 const ImageRequest& request, Attempt& attempt) {
    MediaEngine::Job& job = attempt.job;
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
    failure.message += QStringLiteral(": ") + attempt.libvipsError();
    return failure;
}

// Camera raws by the names cameras give them.
const QStringList kRawSuffixes = {"3fr", "arw", "cr2", "cr3", "crw", "dcr", "dng", "erf", "fff", "gpr",
                                  "iiq", "k25", "kdc", "mef", "mos", "mrw", "nef", "nrw", "orf", "pef",
                                  "ptx", "raf", "raw", "rw2", "rwl", "sr2", "srf", "srw", "x3f"};

// What the file's TIFF directories hold; nullopt for a file that is no TIFF.
std::optional<TiffImages> tiffImagesOf(const QString& source) {
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = file.peek(2);
    if (head != "II" && head != "MM")
        return std::nullopt;
    return TiffImages::read(mapWhole(file));
}

bool offeredLoader(const char* loader) {
    return std::any_of(std::begin(kOfferedLoaders), std::end(kOfferedLoaders), [&](const char* offered) {
        return std::strncmp(loader, offered, std::strlen(offered)) == 0;
    });
}

// Refused before a loader reads it: a camera raw, whose preview the TIFF loader would take for the
// photo, and bytes of no type offered, which libvips' other loaders would make a picture of.
std::optional<Failure> refuseUnoffered(const QString& source, const std::optional<TiffImages>& tiff) {
    if (kRawSuffixes.contains(QFileInfo(source).suffix().toLower()) || (tiff && tiff->cameraRaw))
        return Failure::cannotKeep(ConvertError::unreadable,
                                   QStringLiteral("it is a camera raw, which libvips here can’t develop"));
    const SourcePtr input(vips_source_new_from_file(QFile::encodeName(source).constData()));
    const char* loader = input ? vips_foreign_find_load_source(input.get()) : nullptr;
    if (loader && offeredLoader(loader))
        return std::nullopt;
    return Failure::cannotKeep(ConvertError::unreadable,
                               QStringLiteral("its bytes are no JPEG, PNG, WebP, TIFF, HEIF or GIF picture"));
}

QString pixels(quint64 width, quint64 height) {
    return QStringLiteral("%1×%2").arg(width).arg(height);
}

// The TIFF loader takes the first directory: a larger picture elsewhere in the file would be lost.
std::optional<Failure> largerInside(VipsImage* image, const std::optional<TiffImages>& tiff) {
    const quint64 width = quint64(image->Xsize);
    const quint64 height = quint64(vips_image_get_page_height(image));
    if (!tiff || tiff->largestWidth * tiff->largestHeight <= width * height)
        return std::nullopt;
    return Failure::cannotKeep(
        ConvertError::unreadable,
        QStringLiteral("it holds a larger picture (%1) than the one libvips reads (%2)")
            .arg(pixels(tiff->largestWidth, tiff->largestHeight), pixels(width, height)));
}

QString bytesText(quint64 bytes) {
    return QLocale().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeSIFormat);
}

// Where libvips puts the pixels of a picture too large to hold in memory.
QString temporaryFolder() {
    const QString folder = qEnvironmentVariable("TMPDIR");
    return folder.isEmpty() ? QStringLiteral("/tmp") : folder;
}

// A picture larger than libvips' threshold is decoded into a file in the temporary folder: short of
// room there, the folder is the reason, not the picture's own disk.
std::optional<Failure> temporaryRoom(quint64 decodedBytes) {
    if (decodedBytes <= vips_get_disc_threshold())
        return std::nullopt;
    const QString folder = temporaryFolder();
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return std::nullopt;
    const quint64 free = quint64(info.f_bavail) * quint64(info.f_frsize);
    if (free >= decodedBytes)
        return std::nullopt;
    return Failure::cannotKeep(
        ConvertError::writeFailed,
        QStringLiteral("the temporary folder %1 has %2 free, and this picture needs %3 there")
            .arg(folder, bytesText(free), bytesText(decodedBytes)));
}

// The written picture read back: as large as the largest picture of the source, fitted into the pixel
// limit when there is one, with every page it was given.
std::optional<Failure> readBack(int fd, quint64 side, int pages, Attempt& attempt) {
    const SourcePtr input(vips_source_new_from_file(QByteArray("/proc/self/fd/" + QByteArray::number(fd))));
    const ImagePtr written(input ? vips_image_new_from_source(input.get(), "", nullptr) : nullptr);
    if (!written)
        return attempt.fail(ConvertError::writeFailed);
    const quint64 width = quint64(written->Xsize);
    const quint64 height = quint64(vips_image_get_page_height(written.get()));
    // Scaling rounds each side on its own.
    if (std::max(width, height) + 1 < side)
        return Failure::cannotKeep(
            ConvertError::writeFailed,
            QStringLiteral("the result (%1) is smaller than the picture the file holds")
                .arg(pixels(width, height)));
    if (const int kept = vips_image_get_n_pages(written.get()); kept != pages)
        return Failure::cannotKeep(
            ConvertError::writeFailed,
            QStringLiteral("the result holds %1 of its %2 pages").arg(kept).arg(pages));
    return std::nullopt;
}

// One try, from the header to the read-back of what was written.
std::optional<Failure> reencode(const QString& source, const ImageRequest& request,
                                const std::optional<TiffImages>& tiff, Attempt& attempt) {
    MediaEngine::Job& job = attempt.job;
    const QByteArray path = QFile::encodeName(source);
    ImagePtr image = load(path, 1);
    if (!image)
        return attempt.fail(ConvertError::unreadable);
    if (std::optional<Failure> failure = cutShort(image.get(), path))
        return failure;
    if (std::optional<Failure> failure = largerInside(image.get(), tiff))
        return failure;
    const Saver* saver = saverFor(request.type);
    if (std::optional<Failure> failure = takePages(image, path, saver, request, attempt))
        return failure;
    // Per page: an animation's frames are decoded one after another.
    const quint64 width = quint64(vips_image_get_width(image.get()));
    const quint64 pageHeight = quint64(vips_image_get_page_height(image.get()));
    if (double(width) * double(pageHeight) > kMaxPixels)
        return Failure::of(ConvertError::unreadable, QStringLiteral("larger than 500 megapixels"));
    if (!saver)
        return Failure::of(ConvertError::writeFailed, QStringLiteral("no saver for ") + request.type);
    const int fd = job.openOutput();
    if (fd < 0)
        return Failure::of(ConvertError::writeFailed, QStringLiteral("no output could be made"));
    const quint64 decoded = VIPS_IMAGE_SIZEOF_IMAGE(image.get());
    quint64 side =
        std::max({width, pageHeight, tiff ? std::max(tiff->largestWidth, tiff->largestHeight) : 0});
    if (request.maxPixelSize >= 1)
        side = std::min(side, quint64(request.maxPixelSize));
    if (!prepare(image, path, request)) {
        std::optional<Failure> room = temporaryRoom(decoded);
        return room ? room : attempt.fail(ConvertError::unreadable);
    }
    if (job.cancelled)
        return Failure::cancel();
    const int pages = pageCount(image.get());
    TargetPtr target(vips_target_new_to_descriptor(fd));
    const int quality = std::clamp(int(std::lround(request.quality * 100)), 1, 100);
    if (!target || saver->save(image.get(), target.get(), quality, request.strip) != 0) {
        std::optional<Failure> room = temporaryRoom(decoded);
        return room ? room : attempt.fail(ConvertError::writeFailed);
    }
    return readBack(fd, side, pages, attempt);
}

} // namespace

void shutOtherLoaders() {
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* loader : kOfferedLoaders)
        vips_operation_block_set(loader, FALSE);
}

std::optional<Failure> reencodeWithVips(const QString& source, const ImageRequest& request,
                                        MediaEngine::Job& job, VipsWarnings& warnings, bool& ownWarnings) {
    const std::optional<TiffImages> tiff = tiffImagesOf(source);
    // The output is opened once; a second try writes it again from the start.
    int fd = -1;
    MediaEngine::Job once{job.cancelled,
                          [&] {
                              if (fd < 0)
                                  fd = job.openOutput();
                              else if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
                                  return -1;
                              return fd;
                          },
                          job.progress};
    for (const auto company : {VipsJobScope::Company::shared, VipsJobScope::Company::alone}) {
        const VipsJobScope scope(job.cancelled, company);
        if (!scope.entered())
            return Failure::cancel();
        std::optional<Failure> failure = refuseUnoffered(source, tiff);
        Attempt attempt{once};
        if (!failure)
            failure = reencode(source, request, tiff, attempt);
        // Quoting libvips, a job that had company tries once more alone, to quote nobody else.
        const bool alone = company == VipsJobScope::Company::alone || scope.wasAlone();
        if (!failure || !attempt.quotesLibvips || alone) {
            job.firstPageOnly = once.firstPageOnly;
            warnings = VipsWarnings::take();
            ownWarnings = alone;
            return failure;
        }
        once.firstPageOnly = false;
    }
    Q_UNREACHABLE();
}
