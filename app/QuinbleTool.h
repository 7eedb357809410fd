#pragma once

#include "app/ToolAccessory.h"
#include "app/ToolID.h"
#include "app/ToolSection.h"

#include <QColor>
#include <QObject>
#include <QString>

// What every tool shows on the dashboard. Identity (kind, title, symbol, tint, section) is fixed per
// tool; the rest has defaults that tools override.
class QuinbleTool : public QObject {
    Q_OBJECT
public:
    explicit QuinbleTool(ToolID kind, QObject* parent = nullptr);

    ToolID kind() const { return m_kind; }
    QString title() const { return m_title; }
    QString symbol() const { return m_symbol; }
    QColor tint() const { return m_tint; }
    ToolSection section() const { return m_section; }

    virtual bool isActive() const { return false; }
    virtual QString status() const = 0;
    virtual QColor statusColor() const;
    virtual ToolAccessory accessory() const { return ToolAccessory::chevron(); }
    virtual bool hasDetail() const { return true; }
    virtual void setActive(bool on) { Q_UNUSED(on); }

signals:
    // Any observable field changed; views re-read what they show.
    void changed();

private:
    ToolID m_kind;
    QString m_title;
    QString m_symbol;
    QColor m_tint;
    ToolSection m_section;
};
