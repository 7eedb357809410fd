/*
 * Checks that the file dialog's name filter lists the file patterns belonging to the asked MIME
 * types and leaves out those of other types.
 */
#include "platform/files/FileDialogFilePicker.h"

#include <gtest/gtest.h>

namespace {

TEST(FileDialogFilePickerTest, TheFilterOffersThePatternsOfTheAskedTypes) {
    const struct {
        QStringList types;
        QStringList offered;
        QStringList notOffered;
    } cases[] = {
        {{"image/*"}, {"*.jpg", "*.png", "*.heic", "*.tiff"}, {"*.mp4", "*.wav", "*.txt"}},
        {{"video/*"}, {"*.mp4", "*.mov", "*.m4v"}, {"*.jpg", "*.wav"}},
        {{"audio/*"}, {"*.wav", "*.m4a", "*.aiff", "*.mp3"}, {"*.mp4", "*.png"}},
        {{"image/*", "video/*", "audio/*"}, {"*.jpg", "*.mov", "*.wav"}, {"*.txt", "*.pdf"}},
        {{"image/png"}, {"*.png"}, {"*.jpg"}},
    };
    for (const auto& c : cases) {
        const QString filter = FileDialogFilePicker::nameFilter(c.types);
        // Takes the text after the first "(", drops the closing ")" and splits at spaces, so
        // "Images (*.jpg *.png)" would give "*.jpg" and "*.png". Whole patterns are compared this
        // way; a plain text search would also accept a pattern that is part of a longer one.
        const QStringList patterns = filter.section('(', 1).chopped(1).split(' ');
        for (const QString& pattern : c.offered)
            EXPECT_TRUE(patterns.contains(pattern))
                << c.types.join(',').toStdString() << " " << pattern.toStdString();
        for (const QString& pattern : c.notOffered)
            EXPECT_FALSE(patterns.contains(pattern))
                << c.types.join(',').toStdString() << " " << pattern.toStdString();
    }
}

} // namespace
