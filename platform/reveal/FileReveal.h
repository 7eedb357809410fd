#pragma once

class QUrl;

// Shows a local file in the desktop's file manager: selected in its folder where the file manager
// can, else just its folder. The file itself is never opened.
class FileReveal {
public:
    virtual ~FileReveal() = default;
    virtual void reveal(const QUrl& file) = 0;
};
