#pragma once

#include <QString>

// A file size as the pages show it: decimal (SI) units in the user's locale, such as "3.2 MB".
QString fileSizeText(qint64 bytes);
