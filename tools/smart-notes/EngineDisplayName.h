#pragma once

#include <QString>

// The name shown for a stored engine value: the stored values stay as saved, so settings and meetings of
// earlier versions still read, while the page names what actually runs here.
QString engineDisplayName(const QString& storedEngine);
