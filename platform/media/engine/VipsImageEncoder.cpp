#include "platform/media/engine/VipsImageEncoder.h"

#include <QFile>

#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <memory>

using MediaConverter::ConvertError;
using MediaConverter::Failure;

namespace {

// Above any camera's sensor (the largest make about 400 megapixels): a header that claims more is
// refused before a row is decoded.
constexpr double kMaxPixels = 500e6;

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
    Save save;
};

// The savers by destination type; Q acts on the lossy ones.
constexpr Saver kSavers[] = {
    {"image/jpeg", [](VipsImage* i, VipsTarget* t, int q,
                      bool s) { return vips_jpegsave_target(i, t, "Q", q, "strip", s, nullptr); }},
    {"image/png",
     [](VipsImage* i, VipsTarget* t, int, bool s) { return vips_pngsave_target(i, t, "strip", s, nullptr); }},
    {"image/webp", [](VipsImage* i, VipsTarget* t, int q,
                      bool s) { return vips_webpsave_target(i, t, "Q", q, "strip", s, nullptr); }},
    {"image/tiff", [](VipsImage* i, VipsTarget* t, int,
                      bool s) { return vips_tiffsave_target(i, t, "strip", s, nullptr); }},
    {"image/heif", [](VipsImage* i, VipsTarget* t, int q,
                      bool s) { return vips_heifsave_target(i, t, "Q", q, "strip", s, nullptr); }},
    {"image/heic", [](VipsImage* i, VipsTarget* t, int q,
                      bool s) { return vips_heifsave_target(i, t, "Q", q, "strip", s, nullptr); }},
    {"image/avif",
     [](VipsImage* i, VipsTarget* t, int q, bool s) {
         return vips_heifsave_target(i, t, "Q", q, "strip", s, "compression",
                                     VIPS_FOREIGN_HEIF_COMPRESSION_AV1, nullptr);
     }},
    {"image/gif",
     [](VipsImage* i, VipsTarget* t, int, bool s) { return vips_gifsave_target(i, t, "strip", s, nullptr); }},
};

Save saverFor(const QString& type) {
    const auto* found = std::find_if(std::begin(kSavers), std::end(kSavers),
                                     [&](const Saver& saver) { return type == QLatin1String(saver.type); });
    return found == std::end(kSavers) ? nullptr : found->save;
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

// The image as it is to be written: downsized and upright, or at full size as stored; turned upright
// whenever the orientation tag will not travel with it, and in sRGB before its profile is dropped.
bool prepare(ImagePtr& image, const QByteArray& path, const ImageRequest& request) {
    if (request.maxPixelSize >= 1) {
        const SourcePtr source(vips_source_new_from_file(path.constData()));
        if (!source || !apply(image, [&](VipsImage*, VipsImage** out) {
                // As a loader option: libvips 8.14 ignores a "fail_on" given to the thumbnail of a source.
                return vips_thumbnail_source(source.get(), out, request.maxPixelSize, "height",
                                             request.maxPixelSize, "size", VIPS_SIZE_DOWN, "option_string",
                                             "fail_on=error", nullptr);
            }))
            return false;
        // The pixels are upright now: a kept tag must no longer turn them.
        if (!request.strip &&
            !apply(image, [](VipsImage* in, VipsImage** out) { return vips_copy(in, out, nullptr); }))
            return false;
        if (!request.strip)
            vips_image_set_int(image.get(), VIPS_META_ORIENTATION, 1);
    } else if (request.strip &&
               !apply(image, [](VipsImage* in, VipsImage** out) { return vips_autorot(in, out, nullptr); })) {
        return false;
    }
    if (request.strip && vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME))
        return apply(image, [](VipsImage* in, VipsImage** out) {
            return vips_icc_transform(in, out, "srgb", "embedded", TRUE, nullptr);
        });
    return true;
}

} // namespace

std::optional<Failure> reencodeWithVips(const QString& source, const ImageRequest& request,
                                        MediaEngine::Job& job) {
    const QByteArray path = QFile::encodeName(source);
    // From a source rather than a file name, which libvips would search for options in brackets.
    // Only the header is read here; the pixels are decoded while saving. A picture that cannot be
    // read whole fails then, rather than being saved with the missing rows made up.
    const SourcePtr input(vips_source_new_from_file(path.constData()));
    ImagePtr image(input ? vips_image_new_from_source(input.get(), "", "fail_on", VIPS_FAIL_ON_ERROR, nullptr)
                         : nullptr);
    if (!image)
        return fail(ConvertError::unreadable);
    if (double(vips_image_get_width(image.get())) * vips_image_get_height(image.get()) > kMaxPixels)
        return Failure::of(ConvertError::unreadable, QStringLiteral("larger than 500 megapixels"));
    const int fd = job.openOutput();
    const Save save = saverFor(request.type);
    if (fd < 0 || !save)
        return Failure::of(ConvertError::writeFailed, QStringLiteral("no saver for ") + request.type);
    if (!prepare(image, path, request))
        return fail(ConvertError::unreadable);
    if (job.cancelled)
        return Failure::cancel();
    TargetPtr target(vips_target_new_to_descriptor(fd));
    const int quality = std::clamp(int(std::lround(request.quality * 100)), 1, 100);
    if (!target || save(image.get(), target.get(), quality, request.strip) != 0)
        return fail(ConvertError::writeFailed);
    return std::nullopt;
}
