#pragma once

#include "app/QuinbleTool.h"

class MeetingsTool : public QuinbleTool {
    Q_OBJECT
public:
    explicit MeetingsTool(QObject* parent = nullptr);

    QString status() const override;
};
