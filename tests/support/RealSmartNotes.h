#pragma once

#include "platform/audio/PulseAudioCapture.h"
#include "platform/audio/PulseAudioConnection.h"
#include "platform/clock/SystemSessionClock.h"
#include "platform/speech/LoadedSpeechRecognition.h"
#include "platform/text/WordNetLexicalTagger.h"
#include "support/TestPorts.h"
#include "tools/smart-notes/MeetingBackend.h"
#include "tools/smart-notes/SmartNotesTool.h"

#include <optional>

// Smart Notes on the sound server of the environment, the system recogniser and the dictionary; the
// rest are fakes, which a test may set up before `start`.
class RealSmartNotes {
public:
    // Builds the tool, which takes up at once what an earlier recording left behind.
    SmartNotesTool& start() {
        m_ports.emplace(fakes.portsWithMeeting(m_capture, m_clock, m_recognition, m_tagger));
        m_backend.emplace(*m_ports);
        m_tool.emplace(SmartNotesTool::Services{
            m_ports->defaults, m_ports->clock, m_ports->links, *m_backend, m_backend->whisper(),
            m_backend->mlx(), QStringLiteral("Quinble transcribes your meetings on this computer.")});
        return *m_tool;
    }

    TestPorts fakes;

private:
    PulseAudioConnection m_connection;
    PulseAudioCapture m_capture{m_connection};
    SystemSessionClock m_clock;
    LoadedSpeechRecognition m_recognition;
    WordNetLexicalTagger m_tagger;
    std::optional<AppPorts> m_ports;
    std::optional<MeetingBackend> m_backend;
    std::optional<SmartNotesTool> m_tool;
};
