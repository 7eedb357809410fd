#include "ui/KeyNames.h"

#include <QStringList>

namespace {

struct Symbol {
    char16_t glyph;
    const char* name;
};

// In the order the symbols are shown.
constexpr Symbol kModifiers[] = {{u'⌃', "Ctrl"}, {u'⌥', "Alt"}, {u'⇧', "Shift"}, {u'⌘', "Super"}};

struct KeySymbol {
    const char* symbol;
    const char* name;
};

// Keys stored bindings name by a symbol or a word of their own, named as the log names them.
constexpr KeySymbol kKeys[] = {{"←", "Left"},   {"→", "Right"}, {"↑", "Up"},        {"↓", "Down"},
                               {"↩", "Return"}, {"⇥", "Tab"},   {"⌫", "Backspace"}, {"esc", "Esc"}};

const char* modifierName(QChar glyph) {
    for (const Symbol& symbol : kModifiers)
        if (glyph == QChar(symbol.glyph))
            return symbol.name;
    return nullptr;
}

QString keyName(const QString& key) {
    for (const KeySymbol& symbol : kKeys)
        if (key == QString::fromUtf8(symbol.symbol))
            return QString::fromLatin1(symbol.name);
    return key;
}

} // namespace

QString keyNames(const QString& symbols) {
    QStringList names;
    qsizetype i = 0;
    for (; i < symbols.size(); ++i) {
        if (symbols[i].isSpace())
            continue;
        const char* modifier = modifierName(symbols[i]);
        if (!modifier)
            break;
        names.append(QString::fromLatin1(modifier));
    }
    const QString key = symbols.mid(i).trimmed();
    if (!key.isEmpty())
        names.append(keyName(key));
    return names.join(QLatin1Char('+'));
}
