#pragma once

#include <QStringList>

// A system library opened on first use rather than linked, so that start-up never loads it. It stays
// loaded for the life of the process.
class SharedLibrary {
public:
    // The first of `names` that opens; none open: `isLoaded` is false.
    explicit SharedLibrary(const QStringList& names);

    bool isLoaded() const { return m_handle != nullptr; }
    // Null when the library or the symbol is missing.
    template <typename Function> bool resolve(const char* name, Function*& function) const {
        function = reinterpret_cast<Function*>(symbol(name));
        return function != nullptr;
    }

private:
    void* symbol(const char* name) const;

    void* m_handle = nullptr;
};
