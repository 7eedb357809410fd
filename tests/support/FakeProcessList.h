/*
 * Answers each process query with whatever list the test last set.
 */
#pragma once

#include "platform/apps/ProcessList.h"

class FakeProcessList : public ProcessList {
public:
    QList<UserProcess> processes() const override { return running; }

    QList<UserProcess> running;
};
