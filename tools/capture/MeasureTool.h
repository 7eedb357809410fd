#pragma once

#include "app/QuinbleTool.h"
#include "tools/capture/MeasureRecord.h"

#include <QList>

#include <memory>
#include <optional>

class DesktopCapture;
class MeasureOverlayController;
class ScreenAccess;
class ScreenGrabber;
class UserDefaults;

// The pixel ruler and colour picker: each result is copied and kept, newest first, for this run.
class MeasureTool : public QuinbleTool {
    Q_OBJECT
public:
    static constexpr int kMaxRecents = 8;

    MeasureTool(UserDefaults& defaults, ScreenAccess& access, ScreenGrabber& grabber, DesktopCapture& desktop,
                QObject* parent = nullptr);
    ~MeasureTool() override;

    bool colorAsHex() const { return m_colorAsHex; }
    // Every assignment stores "measure.hex"; observers hear only of a change.
    void setColorAsHex(bool on);
    const QList<MeasureRecord>& recents() const { return m_recents; }
    // Made on first use and kept.
    MeasureOverlayController& overlay();
    bool hasOverlay() const { return m_overlay != nullptr; }
    // The ruler reads the screen itself, which only an X11 session allows; no desktop service measures.
    bool canMeasureSize() const;

    void recordSelection(double width, double height);
    void recordColor(const std::optional<QColor>& color);
    void addRecord(const MeasureRecord& record);
    void clearRecents();

    // "#RRGGBB" or "rgb(r, g, b)" of sRGB components in 0…1; each is scaled to 0…255, rounded half
    // away from zero and clamped, so a wide-gamut component never prints more than two hex digits.
    static QString colorText(double red, double green, double blue, bool hex);

    QString status() const override;

private:
    UserDefaults& m_defaults;
    ScreenAccess& m_access;
    ScreenGrabber& m_grabber;
    DesktopCapture& m_desktop;
    bool m_colorAsHex;
    QList<MeasureRecord> m_recents;
    std::unique_ptr<MeasureOverlayController> m_overlay;
};
