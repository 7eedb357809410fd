#pragma once

#include <QString>

#include <atomic>

// libvips keeps one error text for the whole process, which pictures done side by side write into
// together: a job can tell its text from another's only when no other job ran beside it. A scope is
// one job's stay inside libvips; a scope `alone` waits until no other is inside and keeps others out
// until it ends.
class VipsJobScope {
public:
    enum class Company { shared, alone };

    // Waits while a job is alone inside (or, alone, while any is); `cancelled` ends the wait.
    VipsJobScope(const std::atomic<bool>& cancelled, Company company);
    ~VipsJobScope();
    VipsJobScope(const VipsJobScope&) = delete;
    VipsJobScope& operator=(const VipsJobScope&) = delete;

    // False when the wait was cancelled: the job must not go on.
    bool entered() const { return m_entered; }
    // No other job was inside at any moment since this one entered: libvips' text is all this job's.
    bool wasAlone() const;
    // libvips' error text, taken away; one line.
    static QString takeError();

private:
    bool m_entered = false;
    bool m_alone = false;
    quint64 m_entry = 0;
    bool m_nobodyAtEntry = false;
};
