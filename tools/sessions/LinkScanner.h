#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// Finds web links in calendar text: "http://" and "https://" in any case, and bare "www." names, each
// up to white space or one of <>"', without trailing sentence punctuation or unbalanced closing
// brackets. A bare "www." link is returned with "http://" in front. Bare domains are not links.
QList<QString> findLinks(QStringView text);

// The host as written in a link (after "//" and any "user@", up to "/", "?", "#" or ":"); none when
// the link has no "//" or the host is empty. Case is kept: QUrl would lower-case it.
std::optional<QString> linkHost(QStringView link);
