#pragma once

#include <QString>

// Where a local model stands: fetched, loading, in memory, or failed with a message.
struct ModelStatus {
    enum class Case { downloading, failed, notLoaded, cached, loading, ready };

    Case kind = Case::notLoaded;
    double fraction = 0; // downloading only
    QString message;     // failed only

    static ModelStatus downloading(double f) { return {Case::downloading, f, {}}; }
    static ModelStatus failed(const QString& m) { return {Case::failed, 0, m}; }
    static ModelStatus notLoaded() { return {}; }
    static ModelStatus cached() { return {Case::cached, 0, {}}; }
    static ModelStatus loading() { return {Case::loading, 0, {}}; }
    static ModelStatus ready() { return {Case::ready, 0, {}}; }

    bool is(Case c) const { return kind == c; }
    // A NaN fraction counts as a change, as any double comparison has it.
    bool operator==(const ModelStatus& other) const {
        return kind == other.kind && fraction == other.fraction && message == other.message;
    }
};
