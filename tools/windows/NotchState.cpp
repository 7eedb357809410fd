/*
 * Each setter stores the new value before it emits, so a connected slot already reads the new
 * state.
 */
#include "tools/windows/NotchState.h"

void NotchState::setExpanded(bool expanded) {
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    emit expandedChanged();
}

void NotchState::setMetrics(const NotchDisplayMetrics& metrics) {
    if (m_metrics == metrics)
        return;
    m_metrics = metrics;
    emit metricsChanged();
}
