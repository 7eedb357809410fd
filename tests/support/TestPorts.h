/*
 * Builds the AppPorts bundle for the app model, from fakes by default and from real components
 * where a test passes them. The public functions differ only in which pointers of Real they fill.
 * assemble then chooses, port by port, between the real component and the member held here. Ports
 * that have no field in Real are filled from the members whatever the caller passes. To make
 * another port replaceable, add a field to Real and route its line in assemble through pick.
 */
#pragma once

#include "app/AppPorts.h"
#include "app/HotKeyCenter.h"
#include "core/UserDefaults.h"
#include "platform/apps/ApplicationDirectory.h"
#include "support/FakeAcPower.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FakeApplicationPicker.h"
#include "support/FakeAudioCapture.h"
#include "support/FakeAudioDevices.h"
#include "support/FakeAudioStreams.h"
#include "support/FakeBatteryHelper.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeChatRuntime.h"
#include "support/FakeCodeReader.h"
#include "support/FakeDesktopCapture.h"
#include "support/FakeDesktopIcons.h"
#include "support/FakeDeviceSources.h"
#include "support/FakeFilePicker.h"
#include "support/FakeFileReveal.h"
#include "support/FakeHotKeyGrabber.h"
#include "support/FakeKeyboardGrab.h"
#include "support/FakeLexicalTagger.h"
#include "support/FakeLinkOpener.h"
#include "support/FakeLoginItems.h"
#include "support/FakeMediaEngine.h"
#include "support/FakeMicrophoneAccess.h"
#include "support/FakeNowPlayingSource.h"
#include "support/FakePowerAssertions.h"
#include "support/FakeProcessList.h"
#include "support/FakeRatesDownloader.h"
#include "support/FakeRelauncher.h"
#include "support/FakeResumeNotifier.h"
#include "support/FakeScreenAccess.h"
#include "support/FakeScreenGrabber.h"
#include "support/FakeSessionClock.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeSpeechModelEngine.h"
#include "support/FakeSpeechRecognition.h"
#include "support/FakeSystemBattery.h"
#include "support/FakeSystemLanguageModel.h"
#include "support/FakeTextRecognizer.h"
#include "support/FakeUpdater.h"
#include "support/FakeUserShortcuts.h"
#include "support/FakeWindowActivation.h"
#include "support/FakeWindowFrames.h"

#include <memory>

// Fakes for every port of the app model, owned together. Made and destroyed out of line, so a test
// program compiles the fakes' virtual members once, in the support library.
struct TestPorts {
    TestPorts();
    // A declared destructor suppresses the implicit move, and the unique_ptr member rules out
    // copying, so a TestPorts stays where it was made and is passed by reference.
    ~TestPorts();

    // This must stay non-null, even for a test that brings its own settings: assemble dereferences
    // it before pick makes its choice.
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    FakeHotKeyGrabber grabber;
    // A real centre over the fake grabber. Members are initialised in declaration order, so
    // grabber has to stay above it.
    HotKeyCenter hotKeys{grabber};
    FakeLoginItems loginItems;
    FakeBatteryHelper batteryHelper;
    FakeRatesDownloader ratesDownloader;
    FakeUpdater updater;
    FakeUserShortcuts userShortcuts;
    FakePowerAssertions powerAssertions;
    FakeAcPower acPower;
    // The real class rather than a fake, made from an empty list.
    ApplicationDirectory applications{QStringList{}};
    FakeProcessList processes;
    FakeApplicationPicker applicationPicker;
    FakeSessionClock clock;
    FakeAudioDevices audioDevices;
    FakeAudioStreams audioStreams;
    FakeSoundPlayer sounds;
    FakeSystemBattery systemBattery;
    FakeAccessibilityTrust accessibility;
    FakeKeyboardGrab keyboardGrab;
    FakeWindowFrames windowFrames;
    FakeResumeNotifier resume;
    FakeDesktopIcons desktopIcons;
    FakeBluetoothBatteries bluetooth;
    FakePowerSourceAccessories powerSources;
    FakeRegistryBatteries registry;
    FakeBleBatteryProbe probe;
    FakeLogitechBatteries logitech;
    FakeMobileDeviceBatteries phones;
    // The real aggregate over the six fakes above, which must stay declared before it. A test sets
    // up the single fakes, while the bundle carries only this aggregate, and Real has no field to
    // replace it.
    DeviceSources deviceSources{bluetooth, powerSources, registry, probe, logitech, phones};
    FakeScreenAccess screenAccess;
    FakeScreenGrabber screenGrabber;
    FakeDesktopCapture desktopCapture;
    FakeWindowActivation windowActivation;
    FakeTextRecognizer textRecognizer;
    FakeCodeReader codeReader;
    FakeRelauncher relauncher;
    FakeLinkOpener links;
    FakeCalendarStore calendar;
    FakeNowPlayingSource nowPlaying;
    FakeAudioCapture audioCapture;
    FakeMicrophoneAccess microphoneAccess;
    FakeSpeechModelEngine speechModels;
    FakeModelHub modelHub;
    FakeTokenizerFiles tokenizerFiles;
    FakeChatRuntime chatRuntime;
    FakeSystemLanguageModel systemLanguageModel;
    FakeLexicalTagger lexicalTagger;
    FakeFileReveal fileReveal;
    FakeSpeechRecognition speechRecognition;
    FakeMediaEngine mediaEngine;
    FakeFilePicker filePicker;

    // An empty Real leaves each pointer null, so each port comes from the members.
    AppPorts ports() { return assemble({}); }
    // The fakes around a real hot-key centre (X11 tests).
    AppPorts portsWith(HotKeyCenter& realHotKeys) { return assemble({.hotKeys = &realHotKeys}); }
    // The fakes around a real helper client on a private bus.
    AppPorts portsWith(BatteryHelper& realHelper) { return assemble({.batteryHelper = &realHelper}); }
    // The fakes around a real link opener.
    AppPorts portsWith(LinkOpener& realLinks) { return assemble({.links = &realLinks}); }
    // The fakes around the real media engine.
    AppPorts portsWith(MediaEngine& realEngine) { return assemble({.mediaEngine = &realEngine}); }
    // The fakes around a real screen and recogniser (X11 tests).
    AppPorts portsWithScreen(ScreenAccess& access, ScreenGrabber& grabber, TextRecognizer& recognizer) {
        // The parameter hides the member of the same name: grabber here is the caller's screen
        // grabber, not the hot-key one. The desktop capture stays fake.
        return assemble({.screenAccess = &access, .screenGrabber = &grabber, .textRecognizer = &recognizer});
    }
    // The fakes around a real screen access, desktop capture and recogniser (Wayland tests).
    AppPorts portsWithDesktop(ScreenAccess& access, DesktopCapture& desktop, TextRecognizer& recognizer) {
        // The counterpart of portsWithScreen: here the desktop capture is real and the screen
        // grabber stays fake.
        return assemble({.screenAccess = &access, .desktopCapture = &desktop, .textRecognizer = &recognizer});
    }
    // The fakes around a real sound server, with settings of the caller's.
    AppPorts portsWithAudio(UserDefaults& settings, AudioDevices& devices, AudioStreams& streams) {
        // The bundle carries the caller's settings in place of the defaults member, so a test
        // should check those settings and not defaults.
        return assemble({.defaults = &settings, .audioDevices = &devices, .audioStreams = &streams});
    }
    // The fakes around a real sound server, clock, recogniser and tagger: a whole meeting.
    AppPorts portsWithMeeting(AudioCapture& capture, SessionClock& realClock, SpeechRecognition& recognition,
                              LexicalTagger& tagger) {
        // Designated initialisers must follow the order in which Real declares its fields, which
        // is why the clock comes first and the order differs from the parameters. The audio
        // devices, audio streams and microphone access stay fake; of the sound ports only the
        // capture is replaced.
        return assemble({.clock = &realClock,
                         .audioCapture = &capture,
                         .lexicalTagger = &tagger,
                         .speechRecognition = &recognition});
    }
    // Real model engines in place of the fakes, for the local models end to end.
    struct Models {
        // References, unlike the pointers of Real, so a caller has to supply all four engines
        // together. Naming the fields at the call also keeps them from being mixed up as four
        // loose arguments might be.
        SpeechModelEngine& speech;
        ModelHub& hub;
        TokenizerFiles& tokenizers;
        ChatRuntime& chat;
    };
    AppPorts portsWithModels(const Models& models) {
        // Speech recognition and the system language model are separate ports and stay fake here.
        return assemble({.speechModels = &models.speech,
                         .modelHub = &models.hub,
                         .tokenizerFiles = &models.tokenizers,
                         .chatRuntime = &models.chat});
    }

private:
    // Real components in place of fakes; a null keeps the fake.
    struct Real {
        // The null defaults let a caller name only the fields it replaces: {.links = &realLinks}
        // leaves the other pointers null. The order of these fields matters to the callers above,
        // since their initialisers have to follow it; moving one can stop them compiling.
        UserDefaults* defaults = nullptr;
        HotKeyCenter* hotKeys = nullptr;
        BatteryHelper* batteryHelper = nullptr;
        SessionClock* clock = nullptr;
        AudioDevices* audioDevices = nullptr;
        AudioStreams* audioStreams = nullptr;
        ScreenAccess* screenAccess = nullptr;
        ScreenGrabber* screenGrabber = nullptr;
        DesktopCapture* desktopCapture = nullptr;
        TextRecognizer* textRecognizer = nullptr;
        LinkOpener* links = nullptr;
        AudioCapture* audioCapture = nullptr;
        SpeechModelEngine* speechModels = nullptr;
        ModelHub* modelHub = nullptr;
        TokenizerFiles* tokenizerFiles = nullptr;
        ChatRuntime* chatRuntime = nullptr;
        LexicalTagger* lexicalTagger = nullptr;
        SpeechRecognition* speechRecognition = nullptr;
        MediaEngine* mediaEngine = nullptr;
    };
    // Returns a reference to one of the two objects and copies neither, so the chosen one must
    // still exist when the result is used. Both arguments are evaluated whichever is chosen.
    template <class Port> static Port& pick(Port* real, Port& fake) { return real ? *real : fake; }

    // Most pick calls name the port type because deduction would fail: the pointer would give
    // BatteryHelper and the member FakeBatteryHelper, two answers for one parameter. With the type
    // named, the fake converts to its base. The defaults line needs no such help, as both sides
    // are UserDefaults. The initialisers follow the field order of AppPorts, so a new port goes in
    // at its place there, not simply at the end.
    AppPorts assemble(const Real& real) {
        // One field a line: each new port adds one line.
        return AppPorts{
            .defaults = pick(real.defaults, *defaults),
            .hotKeys = pick<HotKeyCenter>(real.hotKeys, hotKeys),
            .loginItems = loginItems,
            .batteryHelper = pick<BatteryHelper>(real.batteryHelper, batteryHelper),
            .ratesDownloader = ratesDownloader,
            .updater = updater,
            .userShortcuts = userShortcuts,
            .powerAssertions = powerAssertions,
            .acPower = acPower,
            .applications = applications,
            .processes = processes,
            .applicationPicker = applicationPicker,
            .clock = pick<SessionClock>(real.clock, clock),
            .audioDevices = pick<AudioDevices>(real.audioDevices, audioDevices),
            .audioStreams = pick<AudioStreams>(real.audioStreams, audioStreams),
            .sounds = sounds,
            .systemBattery = systemBattery,
            .accessibility = accessibility,
            .keyboardGrab = keyboardGrab,
            .windowFrames = windowFrames,
            .resume = resume,
            .desktopIcons = desktopIcons,
            .deviceSources = deviceSources,
            .screenAccess = pick<ScreenAccess>(real.screenAccess, screenAccess),
            .screenGrabber = pick<ScreenGrabber>(real.screenGrabber, screenGrabber),
            .desktopCapture = pick<DesktopCapture>(real.desktopCapture, desktopCapture),
            .windowActivation = windowActivation,
            .textRecognizer = pick<TextRecognizer>(real.textRecognizer, textRecognizer),
            .codeReader = codeReader,
            .relauncher = relauncher,
            .links = pick<LinkOpener>(real.links, links),
            .calendar = calendar,
            .nowPlaying = nowPlaying,
            .audioCapture = pick<AudioCapture>(real.audioCapture, audioCapture),
            .microphoneAccess = microphoneAccess,
            .speechModels = pick<SpeechModelEngine>(real.speechModels, speechModels),
            .modelHub = pick<ModelHub>(real.modelHub, modelHub),
            .tokenizerFiles = pick<TokenizerFiles>(real.tokenizerFiles, tokenizerFiles),
            .chatRuntime = pick<ChatRuntime>(real.chatRuntime, chatRuntime),
            .systemLanguageModel = systemLanguageModel,
            .lexicalTagger = pick<LexicalTagger>(real.lexicalTagger, lexicalTagger),
            .fileReveal = fileReveal,
            .speechRecognition = pick<SpeechRecognition>(real.speechRecognition, speechRecognition),
            .mediaEngine = pick<MediaEngine>(real.mediaEngine, mediaEngine),
            .filePicker = filePicker,
        };
    }
};
