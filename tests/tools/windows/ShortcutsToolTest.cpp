/*
 * Follows shortcuts through ShortcutsTool in both directions. Bindings are loaded from stored JSON
 * when the tool is built, registerAll asks for the keys of enabled bindings, and a press on the
 * fake grabber comes back to the action's handler. Recording goes the other way: key events become
 * a binding, which is saved and registered. Handlers have to be installed before registerAll,
 * since an action without one gets no key. The static conversions between key codes, modifier
 * masks and display texts are tested without a tool.
 */
#include "tools/windows/ShortcutsTool.h"
#include "core/FileLog.h"
#include "platform/hotkeys/KeyTable.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "tools/windows/ShortcutAction.h"
#include "ui/KeyNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

// As a stored mask this is 6400: Control 4096, Alt 2048 and Meta 256.
const Qt::KeyboardModifiers kControlOptionCommand = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

QByteArray json(const char* text) {
    return QByteArray(text);
}

// An absent or unparsable value gives an empty object, so a test that looks up an entry fails on
// its comparison instead of crashing.
QJsonObject storedBindings(const UserDefaults& defaults) {
    return QJsonDocument::fromJson(defaults.data("shortcuts.bindings").value_or(QByteArray())).object();
}

class ShortcutsToolTest : public ::testing::Test {
protected:
    // Handlers that record which action ran.
    void installHandlers(ShortcutsTool& tool) {
        // The id is copied into each handler, while the fixture is reached through this; the tools
        // are locals of the test bodies and so end before the fixture does.
        for (const ShortcutAction& action : ShortcutAction::all())
            tool.handlers.insert(action.id, [this, id = action.id] { ran << id; });
    }

    // Built from the same action table the tool uses, so the expected set follows when an action
    // is added or its default changes.
    ShortcutBindings defaults() const {
        ShortcutBindings bindings;
        for (const ShortcutAction& action : ShortcutAction::all())
            bindings.insert(action.id, action.defaultBinding);
        return bindings;
    }

    TempLogFolder logs;
    TestPorts ports;
    QStringList ran;
};

TEST_F(ShortcutsToolTest, FirstLaunchUsesTheSixDefaultsWithoutWritingThem) {
    // The last argument tells the tool whether it runs in a Wayland session, which decides whether
    // desktopCommand has anything to offer.
    ShortcutsTool tool(ports.hotKeys, *ports.defaults, false);
    installHandlers(tool);
    tool.registerAll();
    EXPECT_EQ(tool.bindings(), defaults());
    // 6144 is 0x1800, Control 0x1000 plus Alt 0x800.
    EXPECT_EQ(tool.binding("notes"), (ShortcutBinding{45, 6144, "⌃⌥N", true}));
    EXPECT_EQ(tool.status(), "6 active shortcuts");
    // Defaults in use are not stored by loading or registering them.
    EXPECT_FALSE(ports.defaults->contains("shortcuts.bindings"));
    EXPECT_EQ(tool.hotKeyIDs().size(), 6);
}

TEST_F(ShortcutsToolTest, MissingEntryTakesItsDefaultAndUnknownEntryIsKeptButNeverRegistered) {
    ports.defaults->setData("shortcuts.bindings",
                            json(R"({"mute":{"keyCode":46,"carbonMods":4608,"display":"⌃⇧M","enabled":false},
                                     "extra":{"keyCode":3,"carbonMods":256,"display":"⌘F","enabled":true}})"));
    ShortcutsTool tool(ports.hotKeys, *ports.defaults, false);
    installHandlers(tool);
    // The unknown entry gets a handler too, so a missing handler cannot be the reason it goes
    // unregistered.
    tool.handlers.insert("extra", [this] { ran << "extra"; });
    tool.registerAll();

    // Six known actions plus the extra entry.
    EXPECT_EQ(tool.bindings().size(), 7);
    EXPECT_EQ(tool.binding("mute"), (ShortcutBinding{46, 4608, "⌃⇧M", false}));
    EXPECT_EQ(tool.binding("capture"), ShortcutAction::find("capture")->defaultBinding);
    // Five defaults are held; the unknown entry is enabled but runs nothing, the stored mute is off.
    EXPECT_EQ(tool.status(), "5 active shortcuts");
    EXPECT_EQ(tool.hotKeyIDs().keys().size(), 5);
    EXPECT_FALSE(tool.hotKeyIDs().contains("extra"));
    EXPECT_FALSE(tool.hotKeyIDs().contains("mute"));

    // Saving writes the whole merged set: the stored mute, the five defaults filled in on loading,
    // and the unknown entry, which thereby survives.
    tool.save();
    const QJsonObject stored = storedBindings(*ports.defaults);
    EXPECT_EQ(stored.keys().size(), 7);
    EXPECT_EQ(stored["extra"].toObject()["display"].toString(), "⌘F");
    EXPECT_EQ(stored["notes"].toObject(),
              (QJsonObject{{"keyCode", 45}, {"carbonMods", 6144}, {"display", "⌃⌥N"}, {"enabled", true}}));
}

TEST_F(ShortcutsToolTest, AnyMalformedStoredValueLeavesAllDefaults) {
    // In order: an entry without "enabled", a mask given as text, a fractional key code, a mask of
    // 2^32 (one more than 32 bits hold), an entry that is an array, a top level that is an array,
    // and JSON cut short. One bad entry discards the rest as well: in the first text "extra" is
    // complete, yet it is not kept.
    const char* malformed[] = {
        R"({"mute":{"keyCode":46,"carbonMods":4608,"display":"⌃⇧M"}, "extra":{"keyCode":3,"carbonMods":256,"display":"⌘F","enabled":true}})",
        R"({"mute":{"keyCode":46,"carbonMods":"4608","display":"⌃⇧M","enabled":true}})",
        R"({"mute":{"keyCode":46.5,"carbonMods":4608,"display":"⌃⇧M","enabled":true}})",
        R"({"mute":{"keyCode":46,"carbonMods":4294967296,"display":"⌃⇧M","enabled":true}})",
        R"({"mute":[46]})",
        R"([1,2])",
        R"({"mute":)",
    };
    for (const char* text : malformed) {
        ports.defaults->setData("shortcuts.bindings", json(text));
        ShortcutsTool tool(ports.hotKeys, *ports.defaults, false);
        EXPECT_EQ(tool.bindings(), defaults()) << text;
    }
}

// Only bindings whose keys the system gave count: one another program holds is enabled but does nothing.
TEST_F(ShortcutsToolTest, StatusCountsTheRegisteredBindings) {
    const QStringList all = {"mute", "capture", "notes", "keepAwake", "presentation", "hideDesktop"};
    const struct {
        QStringList enabled;
        bool keepAwakeTaken;
        const char* status;
    } cases[] = {
        {all, false, "6 active shortcuts"},
        {all, true, "5 active shortcuts"},
        {{"mute", "keepAwake"}, true, "1 active shortcut"},
        {{"notes"}, false, "1 active shortcut"},
        {{}, false, "0 active shortcuts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Each case gets its own ports, because taken keys and stored bindings would otherwise
        // carry over to the next.
        TestPorts fresh;
        if (c.keepAwakeTaken)
            fresh.grabber.taken.insert({40, 0x1800});
        ShortcutsTool tool(fresh.hotKeys, *fresh.defaults, false);
        installHandlers(tool);
        for (const QString& id : all)
            tool.setEnabled(id, c.enabled.contains(id));
        tool.registerAll();
        // With mute and keepAwake enabled and the latter's key taken, one is left, and the text
        // turns singular; zero takes the plural.
        EXPECT_EQ(tool.status(), c.status);
    }
}

TEST_F(ShortcutsToolTest, DisabledBindingLosesItsHotKeyAndTheOthersAreRegisteredAnew) {
    ShortcutsTool tool(ports.hotKeys, *ports.defaults, false);
    installHandlers(tool);
    tool.registerAll();
    // A copy, since registering again replaces the ids held by the tool.
    const QHash<QString, quint32> before = tool.hotKeyIDs();

    tool.setEnabled("keepAwake", false);
    tool.registerAll();
    EXPECT_FALSE(tool.hotKeyIDs().contains("keepAwake"));
    EXPECT_EQ(tool.hotKeyIDs().size(), 5);
    for (auto it = tool.hotKeyIDs().constBegin(); it != tool.hotKeyIDs().constEnd(); ++it)
        EXPECT_GT(*it, before.value(it.key())) << it.key().toStdString();
    // The old grabs were released: keeping them would leave more than five.
    EXPECT_EQ(ports.grabber.grabs.size(), 5);

    // The id is looked up afresh after the second registration, and events are processed so that a
    // queued press can reach its handler.
    ports.grabber.press(tool.hotKeyIDs().value("notes"));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, QStringList{"notes"});
}

TEST_F(ShortcutsToolTest, WithoutHandlersNothingIsRegisteredOrLogged) {
    // The folder exists, so a missing log file at the end means nothing was logged, not that it
    // could not be written.
    QDir().mkpath(logs.folder());
    ShortcutsTool tool(ports.hotKeys, *ports.defaults, false);
    tool.registerAll();
    EXPECT_TRUE(tool.hotKeyIDs().isEmpty());
    EXPECT_TRUE(ports.grabber.grabs.isEmpty());
    FileLog::shared().drain();
    EXPECT_FALSE(QFile::exists(FileLog::shared().logPath()));
}

TEST_F(ShortcutsToolTest, TwoActionsOnOneCombinationLeaveTheLaterWithoutHotKey) {
    QDir().mkpath(logs.folder());
    // Key code 46 with 6144 is also the default of mute. Mute comes earlier in the action order
    // and gets the key; capture stays enabled but without one, which leaves five of six.
    ports.defaults->setData(
        "shortcuts.bindings",
        json(R"({"capture":{"keyCode":46,"carbonMods":6144,"display":"⌃⌥M","enabled":true}})"));
    ShortcutsTool tool(ports.hotKeys, *ports.defaults, false);
    installHandlers(tool);
    tool.registerAll();
    EXPECT_TRUE(tool.hotKeyIDs().contains("mute"));
    EXPECT_FALSE(tool.hotKeyIDs().contains("capture"));
    EXPECT_EQ(tool.status(), "5 active shortcuts");
}

TEST_F(ShortcutsToolTest, RecordingStoresSavesAndRegistersTheCombination) {
    ShortcutsTool tool(ports.hotKeys, *ports.defaults, false);
    installHandlers(tool);
    tool.registerAll();
    // Switched off beforehand to show that recording a new combination keeps the flag as it was.
    tool.setEnabled("notes", false);

    tool.startRecording("notes");
    EXPECT_EQ(tool.recordingAction(), "notes");
    // A key without a modifier is refused: recording stays open and nothing is stored, as the next
    // two checks show.
    tool.record(25, Qt::NoModifier);
    EXPECT_EQ(tool.recordingAction(), "notes");
    EXPECT_FALSE(ports.defaults->contains("shortcuts.bindings"));

    // An accepted combination ends the recording and is saved at once, without a call to save().
    tool.record(25, kControlOptionCommand);
    EXPECT_EQ(tool.recordingAction(), std::nullopt);
    EXPECT_EQ(tool.binding("notes"), (ShortcutBinding{25, 6400, "⌃⌥⌘9", false}));
    EXPECT_EQ(storedBindings(*ports.defaults)["notes"].toObject(),
              (QJsonObject{{"keyCode", 25}, {"carbonMods", 6400}, {"display", "⌃⌥⌘9"}, {"enabled", false}}));
    // Notes is still off, so its new combination is stored but holds no key.
    EXPECT_EQ(tool.hotKeyIDs().size(), 5);

    tool.startRecording("capture");
    // 53 is Escape. It cancels even with Control held, and the old binding stays.
    tool.record(53, Qt::ControlModifier);
    EXPECT_EQ(tool.recordingAction(), std::nullopt);
    EXPECT_EQ(tool.binding("capture"), ShortcutAction::find("capture")->defaultBinding);

    tool.startRecording("capture");
    // Shift alone is enough of a modifier for F1; its mask is 512.
    tool.record(122, Qt::ShiftModifier);
    EXPECT_EQ(tool.binding("capture"), (ShortcutBinding{122, 512, "⇧F1", true}));
}

TEST_F(ShortcutsToolTest, RecordingTakesKeyPressesOfTheWholeApplication) {
    ShortcutsTool tool(ports.hotKeys, *ports.defaults, false);
    // A plain object unrelated to the tool. It does not handle key events itself, so sendEvent
    // returning true means the recorder took the event on its way.
    QObject anyReceiver;
    tool.startRecording("mute");
    QKeyEvent controlAlone(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(QCoreApplication::sendEvent(&anyReceiver, &controlAlone));
    // A modifier by itself is swallowed but does not finish the recording.
    EXPECT_EQ(tool.recordingAction(), "mute");

    // X key code 18 is the 9 key; its Qt key depends on the layout and the held keys.
    QKeyEvent nine(QEvent::KeyPress, Qt::Key_ParenLeft, Qt::ControlModifier | Qt::ShiftModifier, 18, 0, 0);
    EXPECT_TRUE(QCoreApplication::sendEvent(&anyReceiver, &nine));
    // The binding comes from the X key code, not from the Qt key, which was a parenthesis: key
    // code 25 is the 9 key, and 0x1200 is Control 0x1000 plus Shift 0x200.
    EXPECT_EQ(tool.binding("mute"), (ShortcutBinding{25, 0x1200, "⌃⇧9", true}));
    EXPECT_EQ(tool.recordingAction(), std::nullopt);

    // Runs pending deleteLater calls, so that anything recording leaves to be deleted is gone
    // before the next key is sent.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QKeyEvent after(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    // With recording over, the application's key presses pass through again.
    EXPECT_FALSE(QCoreApplication::sendEvent(&anyReceiver, &after));
}

TEST(ShortcutKeys, ModifierMasksAndDisplayTexts) {
    struct Case {
        Qt::KeyboardModifiers modifiers;
        qint64 keyCode;
        quint32 mask;
        QString display;
    };
    // Symbols come out in the order ⌃⌥⇧⌘ however the flags were combined. The second mask is
    // 0x1000 + 0x800 + 0x200 + 0x100 = 0x1B00. The keypad flag adds no bit and no symbol, and a
    // key code without a name shows as "?".
    const Case cases[] = {
        {Qt::ControlModifier | Qt::AltModifier, 46, 0x1800, "⌃⌥M"},
        {Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, 123, 0x1B00, "⌃⌥⇧⌘←"},
        {Qt::ShiftModifier | Qt::KeypadModifier, 49, 0x200, "⇧Space"},
        {Qt::NoModifier, 36, 0, "↩"},
        {Qt::MetaModifier, 200, 0x100, "⌘?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShortcutsTool::carbonModifiers(c.modifiers), c.mask) << c.display.toStdString();
        EXPECT_EQ(ShortcutsTool::displayString(c.keyCode, c.modifiers), c.display);
    }
    EXPECT_EQ(ShortcutsTool::keyName(53), "esc");
    EXPECT_EQ(ShortcutsTool::keyName(-1), "?");
}

// Every key the recorder takes is shown by its name (Home, Page Up, F5, a backslash), never as "?".
TEST(ShortcutKeys, EveryKeyTheRecorderTakesHasItsName) {
    for (quint32 keyCode = 0; keyCode < 256; ++keyCode) {
        // Codes without a Qt key cannot be recorded, so they may lack a name.
        if (KeyTable::qtKey(keyCode)) {
            EXPECT_NE(ShortcutsTool::keyName(keyCode), "?") << keyCode;
        }
    }
    const struct {
        qint64 keyCode;
        Qt::KeyboardModifiers modifiers;
        const char* shown;
    } cases[] = {
        {115, Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier, "Ctrl+Shift+Super+Home"},
        {96, Qt::ControlModifier | Qt::AltModifier, "Ctrl+Alt+F5"},
        {116, Qt::AltModifier, "Alt+Page Up"},
        {117, Qt::MetaModifier, "Super+Delete"},
        {42, Qt::ControlModifier, "Ctrl+\\"},
        {27, Qt::ControlModifier | Qt::AltModifier, "Ctrl+Alt+-"},
    };
    // displayString gives symbols and keyNames turns them into words: ⌃ becomes Ctrl, ⌥ Alt, ⇧
    // Shift and ⌘ Super, joined by plus signs.
    for (const auto& c : cases)
        EXPECT_EQ(keyNames(ShortcutsTool::displayString(c.keyCode, c.modifiers)), c.shown);
}

// A key the recorder cannot take says so, and recording goes on: a key without a modifier, a key no
// shortcut holds, a combination the system kept (only its modifiers arrived). Modifier keys on the way
// to a combination say nothing; the combination then records and the note goes.
TEST_F(ShortcutsToolTest, AKeyTheRecorderCannotTakeSaysSo) {
    ShortcutsTool tool(ports.hotKeys, *ports.defaults, false);
    const ShortcutBinding before = tool.binding("mute");
    QObject anyReceiver;
    tool.startRecording("mute");
    // The X key code travels as the native scan code of the event; the two zeros are the native
    // virtual key and modifiers.
    const auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 xKeyCode) {
        QKeyEvent event(type, key, modifiers, xKeyCode, 0, 0);
        QCoreApplication::sendEvent(&anyReceiver, &event);
    };
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers, quint32 xKeyCode) {
        send(QEvent::KeyPress, key, modifiers, xKeyCode);
    };
    // Ctrl and Alt pressed and let go with nothing between: the key pressed with them went elsewhere.
    press(Qt::Key_Control, Qt::ControlModifier, 37);
    press(Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier, 64);
    EXPECT_EQ(tool.recordingRefusal(), std::nullopt);
    // The modifiers of a release still include the key being let go, so this event carries Alt as
    // well as Ctrl.
    send(QEvent::KeyRelease, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier, 64);
    EXPECT_EQ(tool.recordingRefusal(), std::nullopt) << "Ctrl is still held";
    send(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier, 37);
    // The note waits for the last modifier to go up and names all that were held, Ctrl and Alt,
    // not just the one released last.
    EXPECT_EQ(tool.recordingRefusal(),
              "The key pressed with Ctrl+Alt never reached Quinble: the system keeps that combination");
    press(Qt::Key_F5, Qt::NoModifier, 71);
    EXPECT_EQ(tool.recordingRefusal(), "Hold Ctrl, Alt, Shift or Super with F5");
    press(Qt::Key_Control, Qt::ControlModifier, 37);
    press(Qt::Key_Insert, Qt::ControlModifier, 118);
    // A key did arrive while Ctrl was down, so letting go keeps the note about Ins instead of
    // blaming the system.
    send(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier, 37);
    EXPECT_EQ(tool.recordingRefusal(), "Ins cannot be part of a shortcut");
    EXPECT_EQ(tool.recordingAction(), "mute");
    EXPECT_EQ(tool.binding("mute"), before);

    // An accepted combination ends the recording and clears the note left by Ins.
    press(Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier, 110);
    EXPECT_EQ(tool.recordingAction(), std::nullopt);
    EXPECT_EQ(tool.recordingRefusal(), std::nullopt);
    EXPECT_EQ(keyNames(tool.binding("mute").display), "Ctrl+Shift+Home");
}

// The command is offered only where the desktop owns the keyboard, and only for an action without a key.
TEST_F(ShortcutsToolTest, OnlyAWaylandSessionOffersTheCommandOfAnActionWithoutAKey) {
    const struct {
        bool wayland;
        const char* id;
        std::optional<QString> command;
    } cases[] = {
        {true, "keepAwake", "quinble --action keepAwake"},
        {true, "mute", std::nullopt},
        {false, "keepAwake", std::nullopt},
        {false, "mute", std::nullopt},
    };
    for (const auto& c : cases) {
        TestPorts fresh;
        fresh.grabber.taken.insert({40, 0x1800}); // keepAwake's Ctrl+Alt+K is held by another program
        ShortcutsTool tool(fresh.hotKeys, *fresh.defaults, c.wayland);
        installHandlers(tool);
        tool.registerAll();
        // Only keepAwake under Wayland yields a command: mute got its key, and outside Wayland a
        // taken key offers none.
        EXPECT_EQ(tool.desktopCommand(c.id), c.command) << c.wayland << " " << c.id;
    }
}

} // namespace
