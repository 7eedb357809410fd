/*
 * Puts four small buttons in a row that show and switch the state of tools in the app model. A
 * press calls the tool and leaves the button as it is; the tool's changed signal then runs
 * refresh(), which gives the buttons their look again from the tools' current state. Without an
 * app model the buttons stay visible in their inactive look and pressing them does nothing.
 */
#include "tools/windows/NotchQuickActions.h"

#include "app/AppState.h"
#include "tools/capture/CaptureTextTool.h"
#include "tools/input-audio/MicMuteTool.h"
#include "tools/sessions/KeepAwakeTool.h"
#include "tools/smart-notes/SmartNotesTool.h"
#include "tools/windows/NotchSymbolButton.h"
#include "ui/Theme.h"

#include <QHBoxLayout>

namespace {

const QColor kNotesTint(0x5E, 0x5C, 0xE6);

struct Look {
    bool active;
    const char* symbol;
    QColor tint;
    const char* toolTip;
};

void apply(NotchSymbolButton* button, const Look& look) {
    button->setSymbol(QString::fromLatin1(look.symbol));
    // An active button is a black symbol on its tint, an inactive one a faint white symbol on an
    // even fainter square; the tint has no effect then.
    button->setTint(look.active ? QColor(Qt::black) : Theme::withOpacity(Qt::white, 0.45));
    button->setBackdrop(NotchSymbolButton::Backdrop::roundedSquare,
                        look.active ? look.tint : Theme::withOpacity(Qt::white, 0.06));
    button->setToolTip(QString::fromUtf8(look.toolTip));
}

} // namespace

NotchQuickActions::NotchQuickActions(AppState* app, QWidget* parent)
    : QWidget(parent)
    , m_app(app) {
    // The layout has to be installed before addButton(), which reaches it through layout().
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // Four buttons of 30 with three gaps of 5 take 135 points.
    row->setSpacing(5);
    m_mic = addButton([this] { pressMic(); });
    m_keepAwake = addButton([this] { pressKeepAwake(); });
    m_notes = addButton([this] { pressNotes(); });
    m_capture = addButton([this] { pressCapture(); });
    // Added last, so that spare width collects to the right of the buttons.
    row->addStretch(1);
    // The capture tool is left out because its button has a single look that depends on no state.
    if (m_app) {
        for (QuinbleTool* tool :
             QList<QuinbleTool*>{&m_app->micMute(), &m_app->keepAwake(), &m_app->smartNotes()})
            connect(tool, &QuinbleTool::changed, this, &NotchQuickActions::refresh);
    }
    refresh();
}

NotchSymbolButton* NotchQuickActions::addButton(const std::function<void()>& press) {
    auto* button = new NotchSymbolButton({}, 12, Qt::white, this);
    button->setFixedSize(30, 38);
    connect(button, &QAbstractButton::clicked, this, press);
    layout()->addWidget(button);
    return button;
}

void NotchQuickActions::refresh() {
    // The pointer is tested first in each line, so a missing model counts as off.
    const bool muted = m_app && m_app->micMute().isMuted();
    const bool awake = m_app && m_app->keepAwake().isActive();
    const bool recording = m_app && m_app->smartNotes().state() == SmartNotesTool::State::recording;
    apply(m_mic, muted ? Look{true, "mic.slash.fill", Theme::red, "Unmute mic"}
                       : Look{false, "mic.fill", Theme::red, "Mute mic"});
    apply(m_keepAwake, awake ? Look{true, "sun.max.fill", Theme::orange, "Stop Keep Awake"}
                             : Look{false, "moon.zzz.fill", Theme::orange, "Start Keep Awake"});
    apply(m_notes, recording ? Look{true, "stop.circle.fill", kNotesTint, "Stop recording"}
                             : Look{false, "waveform.badge.mic", kNotesTint, "Start recording"});
    apply(m_capture, Look{false, "text.viewfinder", {}, "Capture text"});
}

void NotchQuickActions::pressMic() {
    // The new value comes from the tool's present state, not from what the button shows.
    if (m_app)
        m_app->micMute().setMuted(!m_app->micMute().isMuted());
}

void NotchQuickActions::pressKeepAwake() {
    if (m_app)
        m_app->keepAwake().toggle();
}

void NotchQuickActions::pressNotes() {
    if (!m_app)
        return;
    // Any state other than recording leads to start().
    if (m_app->smartNotes().state() == SmartNotesTool::State::recording)
        m_app->smartNotes().stop();
    else
        m_app->smartNotes().start();
}

void NotchQuickActions::pressCapture() {
    if (m_app)
        m_app->captureText().capture();
}
