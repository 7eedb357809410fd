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
#include "support/FakeWindowFrames.h"

#include <memory>

// Fakes for every port of the app model, owned together. Made and destroyed out of line, so a test
// program compiles the fakes' virtual members once, in the support library.
struct TestPorts {
    TestPorts();
    ~TestPorts();

    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    FakeHotKeyGrabber grabber;
    HotKeyCenter hotKeys{grabber};
    FakeLoginItems loginItems;
    FakeBatteryHelper batteryHelper;
    FakeRatesDownloader ratesDownloader;
    FakeUpdater updater;
    FakeUserShortcuts userShortcuts;
    FakePowerAssertions powerAssertions;
    FakeAcPower acPower;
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
    DeviceSources deviceSources{bluetooth, powerSources, registry, probe, logitech, phones};
    FakeScreenAccess screenAccess;
    FakeScreenGrabber screenGrabber;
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

    AppPorts ports() { return assemble(hotKeys, batteryHelper, screenAccess, screenGrabber, textRecognizer); }
    // The fakes around a real hot-key centre (X11 tests).
    AppPorts portsWith(HotKeyCenter& realHotKeys) {
        return assemble(realHotKeys, batteryHelper, screenAccess, screenGrabber, textRecognizer);
    }
    // The fakes around a real helper client on a private bus.
    AppPorts portsWith(BatteryHelper& realHelper) {
        return assemble(hotKeys, realHelper, screenAccess, screenGrabber, textRecognizer);
    }
    // The fakes around a real link opener.
    AppPorts portsWith(LinkOpener& realLinks) {
        return assemble(hotKeys, batteryHelper, screenAccess, screenGrabber, textRecognizer, &realLinks);
    }
    // The fakes around a real screen and recogniser (X11 tests).
    AppPorts portsWithScreen(ScreenAccess& access, ScreenGrabber& grabber, TextRecognizer& recognizer) {
        return assemble(hotKeys, batteryHelper, access, grabber, recognizer);
    }
    // The fakes around a real sound server, with settings of the caller's.
    AppPorts portsWithAudio(UserDefaults& settings, AudioDevices& devices, AudioStreams& streams) {
        AppPorts p = ports();
        return AppPorts{settings,
                        p.hotKeys,
                        p.loginItems,
                        p.batteryHelper,
                        p.ratesDownloader,
                        p.updater,
                        p.userShortcuts,
                        p.powerAssertions,
                        p.acPower,
                        p.applications,
                        p.processes,
                        p.applicationPicker,
                        p.clock,
                        devices,
                        streams,
                        p.sounds,
                        p.systemBattery,
                        p.accessibility,
                        p.keyboardGrab,
                        p.windowFrames,
                        p.resume,
                        p.desktopIcons,
                        p.deviceSources,
                        p.screenAccess,
                        p.screenGrabber,
                        p.textRecognizer,
                        p.codeReader,
                        p.relauncher,
                        p.links,
                        p.calendar,
                        p.nowPlaying,
                        p.audioCapture,
                        p.microphoneAccess,
                        p.speechModels,
                        p.modelHub,
                        p.tokenizerFiles,
                        p.chatRuntime,
                        p.systemLanguageModel,
                        p.lexicalTagger,
                        p.fileReveal,
                        p.speechRecognition,
                        p.mediaEngine,
                        p.filePicker};
    }
    // The fakes around a real sound server, clock, recogniser and tagger: a whole meeting.
    AppPorts portsWithMeeting(AudioCapture& capture, SessionClock& realClock, SpeechRecognition& recognition,
                              LexicalTagger& tagger) {
        AppPorts p = ports();
        // One field a line: each new port adds one line.
        return AppPorts{
            .defaults = p.defaults,
            .hotKeys = p.hotKeys,
            .loginItems = p.loginItems,
            .batteryHelper = p.batteryHelper,
            .ratesDownloader = p.ratesDownloader,
            .updater = p.updater,
            .userShortcuts = p.userShortcuts,
            .powerAssertions = p.powerAssertions,
            .acPower = p.acPower,
            .applications = p.applications,
            .processes = p.processes,
            .applicationPicker = p.applicationPicker,
            .clock = realClock,
            .audioDevices = p.audioDevices,
            .audioStreams = p.audioStreams,
            .sounds = p.sounds,
            .systemBattery = p.systemBattery,
            .accessibility = p.accessibility,
            .keyboardGrab = p.keyboardGrab,
            .windowFrames = p.windowFrames,
            .resume = p.resume,
            .desktopIcons = p.desktopIcons,
            .deviceSources = p.deviceSources,
            .screenAccess = p.screenAccess,
            .screenGrabber = p.screenGrabber,
            .textRecognizer = p.textRecognizer,
            .codeReader = p.codeReader,
            .relauncher = p.relauncher,
            .links = p.links,
            .calendar = p.calendar,
            .nowPlaying = p.nowPlaying,
            .audioCapture = capture,
            .microphoneAccess = p.microphoneAccess,
            .speechModels = p.speechModels,
            .modelHub = p.modelHub,
            .tokenizerFiles = p.tokenizerFiles,
            .chatRuntime = p.chatRuntime,
            .systemLanguageModel = p.systemLanguageModel,
            .lexicalTagger = tagger,
            .fileReveal = p.fileReveal,
            .speechRecognition = recognition,
            .mediaEngine = p.mediaEngine,
            .filePicker = p.filePicker,
        };
    }
    // Real model engines in place of the fakes, for the local models end to end.
    struct Models {
        SpeechModelEngine& speech;
        ModelHub& hub;
        TokenizerFiles& tokenizers;
        ChatRuntime& chat;
    };
    AppPorts portsWithModels(const Models& models) {
        return assemble(hotKeys, batteryHelper, screenAccess, screenGrabber, textRecognizer, nullptr,
                        &models);
    }
    AppPorts assemble(HotKeyCenter& keys, BatteryHelper& helper, ScreenAccess& access, ScreenGrabber& grabber,
                      TextRecognizer& recognizer, LinkOpener* realLinks = nullptr,
                      const Models* models = nullptr) {
        // One field a line: each new port adds one line.
        return AppPorts{
            .defaults = *defaults,
            .hotKeys = keys,
            .loginItems = loginItems,
            .batteryHelper = helper,
            .ratesDownloader = ratesDownloader,
            .updater = updater,
            .userShortcuts = userShortcuts,
            .powerAssertions = powerAssertions,
            .acPower = acPower,
            .applications = applications,
            .processes = processes,
            .applicationPicker = applicationPicker,
            .clock = clock,
            .audioDevices = audioDevices,
            .audioStreams = audioStreams,
            .sounds = sounds,
            .systemBattery = systemBattery,
            .accessibility = accessibility,
            .keyboardGrab = keyboardGrab,
            .windowFrames = windowFrames,
            .resume = resume,
            .desktopIcons = desktopIcons,
            .deviceSources = deviceSources,
            .screenAccess = access,
            .screenGrabber = grabber,
            .textRecognizer = recognizer,
            .codeReader = codeReader,
            .relauncher = relauncher,
            .links = realLinks ? *realLinks : links,
            .calendar = calendar,
            .nowPlaying = nowPlaying,
            .audioCapture = audioCapture,
            .microphoneAccess = microphoneAccess,
            .speechModels = models ? models->speech : speechModels,
            .modelHub = models ? models->hub : modelHub,
            .tokenizerFiles = models ? models->tokenizers : tokenizerFiles,
            .chatRuntime = models ? models->chat : chatRuntime,
            .systemLanguageModel = systemLanguageModel,
            .lexicalTagger = lexicalTagger,
            .fileReveal = fileReveal,
            .speechRecognition = speechRecognition,
            .mediaEngine = mediaEngine,
            .filePicker = filePicker,
        };
    }
};
