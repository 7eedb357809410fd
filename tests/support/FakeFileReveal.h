#pragma once

#include "platform/reveal/FileReveal.h"

#include <QList>
#include <QUrl>

// Records the files the panel asks to reveal.
class FakeFileReveal : public FileReveal {
public:
    void reveal(const QUrl& file) override { revealed.append(file); }

    QList<QUrl> revealed;
};
