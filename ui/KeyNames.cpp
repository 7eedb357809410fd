#include "ui/KeyNames.h"

#include <QStringList>

namespace {

struct Symbol {
    char16_t glyph;
    const char* name;
};

// In the order the symbols are shown.
constexpr Symbol kModifiers[] = {{u'⌃', "Ctrl"}, {u'⌥', "Alt"}, {u'⇧', "Shift"}, {u'⌘', "Super"}};
constexpr Symbol kKeys[] = {{u'←', "Left"}, {u'→', "Right"}, {u'↑', "Up"}, {u'↓', "Down"}, {u'↩', "Return"}};

const char* nameOf(QChar glyph, const auto& table) {
    for (const Symbol& symbol : table)
        if (glyph == QChar(symbol.glyph))
            return symbol.name;
    return nullptr;
}

} // namespace

QString keyNames(const QString& symbols) {
    QStringList names;
    qsizetype i = 0;
    for (; i < symbols.size(); ++i) {
        if (symbols[i].isSpace())
            continue;
        const char* modifier = nameOf(symbols[i], kModifiers);
        if (!modifier)
            break;
        names.append(QString::fromLatin1(modifier));
    }
    const QString key = symbols.mid(i).trimmed();
    const char* named = key.size() == 1 ? nameOf(key[0], kKeys) : nullptr;
    if (!key.isEmpty())
        names.append(named ? QString::fromLatin1(named) : key);
    return names.join(QLatin1Char('+'));
}
