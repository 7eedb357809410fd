#pragma once

#include "support/SelectionOwner.h"

// Stands in for a compositing manager of the test display: owns _NET_WM_CM_S0 while started.
class CompositingManager : public SelectionOwner {
public:
    CompositingManager()
        : SelectionOwner("_NET_WM_CM_S0") {}
};
