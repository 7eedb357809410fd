#pragma once

#include <QString>

// A failed file's line: the page's fixed text, followed by the reason when there is one, such as
// "Couldn’t compress: PNG can’t hold its 5 frames".
QString failedText(const QString& fixed, const QString& reason);
