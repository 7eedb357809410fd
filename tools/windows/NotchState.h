#pragma once

#include "tools/windows/NotchDisplayMetrics.h"

#include <QObject>

// Whether the notch panel is unfolded and the metrics of its screen: written by the controller's
// hover poll, read by the panel view. Setters notify only on a change, so an idle poll redraws nothing.
class NotchState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    const NotchDisplayMetrics& metrics() const { return m_metrics; }
    void setMetrics(const NotchDisplayMetrics& metrics);

signals:
    void expandedChanged();
    void metricsChanged();

private:
    bool m_expanded = false;
    NotchDisplayMetrics m_metrics;
};
