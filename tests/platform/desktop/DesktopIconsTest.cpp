/*
 * Checks which desktop-icon switch is chosen for a desktop name, then drives the GNOME Shell and
 * Xfconf switches against mocked services. Each mock runs on a private session bus and keeps its
 * state in attributes of the mock object, so what a switch writes is what its next read returns.
 * Tests redefine a mock method partway through to make the service refuse, so the order of steps
 * inside a test matters.
 */
#include "core/UserDefaults.h"
#include "platform/desktop/DesktopIconsForSession.h"
#include "platform/desktop/GnomeShellDesktopIcons.h"
#include "platform/desktop/LoadedDesktopIcons.h"
#include "platform/desktop/UnsupportedDesktopIcons.h"
#include "platform/desktop/XfconfDesktopIcons.h"
#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <gtest/gtest.h>

namespace {

const QString kShell = QStringLiteral("org.gnome.Shell");
const QString kXfconf = QStringLiteral("org.xfce.Xfconf");

// GNOME Shell's extension interface with the desktop-icons extension, its state kept in the mock.
class GnomeShellMock {
public:
    // The state lives in self.ding, which reads as 1.0 until a call sets it. Disabling stores 2.0
    // and enabling stores 1.0, and GetExtensionInfo reports that value, so hidden() can follow
    // setHidden(). Another uuid gets an empty dictionary.
    bool start() {
        return bus.start() && bus.startMock(kShell, "/org/gnome/Shell", "org.gnome.Shell.Extensions") &&
               define(
                   "GetExtensionInfo", "s", "a{sv}",
                   "ret = dbus.Dictionary({'uuid': args[0], 'state': dbus.Double(getattr(self, 'ding', "
                   "1.0))},"
                   " signature='sv') if getattr(self, 'installed', True) and args[0] == 'ding@rastersoft.com'"
                   " else dbus.Dictionary({}, signature='sv')") &&
               define("DisableExtension", "s", "b", "self.ding = 2.0\nret = True") &&
               define("EnableExtension", "s", "b", "self.ding = 1.0\nret = True");
    }
    // Adds a method to the running mock. Tests also call it with a name that is already defined to
    // replace that method's behaviour, while attributes such as self.ding keep their values.
    bool define(const QString& method, const QString& in, const QString& out, const QString& code) {
        return bus.mockCall(kShell, "/org/gnome/Shell", "AddMethod",
                            {"org.gnome.Shell.Extensions", method, in, out, code})
                   .type() == QDBusMessage::ReplyMessage;
    }

    PrivateBus bus{PrivateBus::Role::session};
};

// Xfconf with one property, /desktop-icons/style of xfce4-desktop, unset until written.
class XfconfMock {
public:
    // An unset property is answered with the PropertyNotFound error, not with a default value, so
    // the switch has to tell this error from a stored style.
    bool start() {
        return bus.start() && bus.startMock(kXfconf, "/org/xfce/Xfconf", "org.xfce.Xfconf") &&
               define("GetProperty", "ss", "v",
                      "if getattr(self, 'style', None) is None:\n"
                      "    raise dbus.exceptions.DBusException('unset', "
                      "name='org.xfce.Xfconf.Error.PropertyNotFound')\n"
                      "ret = dbus.Int32(self.style)") &&
               define("SetProperty", "ssv", "", "self.style = int(args[2])");
    }
    bool define(const QString& method, const QString& in, const QString& out, const QString& code) {
        return bus.mockCall(kXfconf, "/org/xfce/Xfconf", "AddMethod",
                            {"org.xfce.Xfconf", method, in, out, code})
                   .type() == QDBusMessage::ReplyMessage;
    }
    // Sets the property as another program would.
    bool seed(int style) {
        // Adds a helper method to the service and calls it, which writes self.style directly.
        // GetProperty then returns the new value without SetProperty having been used.
        return define("Seed", "", "", QStringLiteral("self.style = %1").arg(style)) &&
               bus.connection()
                       .call(QDBusMessage::createMethodCall(kXfconf, "/org/xfce/Xfconf", "org.xfce.Xfconf",
                                                            "Seed"))
                       .type() == QDBusMessage::ReplyMessage;
    }
    // Reads the property straight from the bus, independently of the class under test. An error
    // reply holds no variant, so an unset property comes back as 0; compare only after a style has
    // been written.
    int style() {
        QDBusMessage get =
            QDBusMessage::createMethodCall(kXfconf, "/org/xfce/Xfconf", "org.xfce.Xfconf", "GetProperty");
        get.setArguments({"xfce4-desktop", "/desktop-icons/style"});
        const QDBusMessage reply = bus.connection().call(get);
        return reply.arguments().value(0).value<QDBusVariant>().variant().toInt();
    }

    PrivateBus bus{PrivateBus::Role::session};
};

} // namespace

TEST(DesktopIconsForSession, PicksTheSwitchOfTheCurrentDesktop) {
    auto defaults = UserDefaults::inMemory();
    // No connection was opened under this name, so it is a disconnected one. That is enough here
    // because only the type of the chosen object is checked.
    const QDBusConnection none = QDBusConnection(QStringLiteral("none"));
    // The desktop name may be a colon-separated list, as in "ubuntu:GNOME", and matching is
    // case-sensitive: "gnome" selects nothing.
    const struct {
        const char* desktop;
        const char* kind;
    } cases[] = {
        {"GNOME", "gnome"},          {"ubuntu:GNOME", "gnome"}, {"XFCE", "xfce"}, {"MATE", "gsettings"},
        {"X-Cinnamon", "gsettings"}, {"KDE", "none"},           {"", "none"},     {"gnome", "none"},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<DesktopIcons> icons = desktopIconsForSession(c.desktop, none, *defaults);
        // The concrete type tells which switch was picked. A null pointer or an unexpected class
        // ends as "?", which matches no row.
        const QString kind = dynamic_cast<GnomeShellDesktopIcons*>(icons.get())    ? "gnome"
                             : dynamic_cast<XfconfDesktopIcons*>(icons.get())      ? "xfce"
                             : dynamic_cast<LoadedDesktopIcons*>(icons.get())      ? "gsettings"
                             : dynamic_cast<UnsupportedDesktopIcons*>(icons.get()) ? "none"
                                                                                   : "?";
        EXPECT_EQ(kind, c.kind) << c.desktop;
    }
    UnsupportedDesktopIcons unsupported;
    EXPECT_FALSE(unsupported.hidden());
    EXPECT_FALSE(unsupported.setHidden(true));
}

TEST(GnomeShellDesktopIcons, HidesByDisablingTheExtension) {
    GnomeShellMock shell;
    ASSERT_TRUE(shell.start());
    GnomeShellDesktopIcons icons(shell.bus.connection());
    EXPECT_FALSE(icons.hidden());
    EXPECT_TRUE(icons.drawsIcons());
    EXPECT_TRUE(icons.setHidden(true));
    EXPECT_TRUE(icons.hidden());
    EXPECT_TRUE(icons.drawsIcons()) << "hidden icons are still the desktop's";
    EXPECT_TRUE(icons.setHidden(false));
    EXPECT_FALSE(icons.hidden());

    // The call now succeeds on the bus but returns false and leaves the state at 1.0. setHidden()
    // must therefore look at the returned value, not just at whether a reply came.
    ASSERT_TRUE(shell.define("DisableExtension", "s", "b", "ret = False"));
    EXPECT_FALSE(icons.setHidden(true)) << "refused";
    EXPECT_FALSE(icons.hidden());

    // An empty dictionary is how the mock answers for an extension that is not there. It is a
    // definite answer, so drawsIcons() turns false, unlike in the next test, where nothing
    // answers.
    ASSERT_TRUE(shell.define("GetExtensionInfo", "s", "a{sv}", "ret = dbus.Dictionary({}, signature='sv')"));
    EXPECT_FALSE(icons.hidden()) << "not installed reads visible";
    EXPECT_FALSE(icons.setHidden(true)) << "not installed is unsupported";
    EXPECT_FALSE(icons.drawsIcons()) << "stock GNOME draws no desktop icons";
}

TEST(GnomeShellDesktopIcons, NoShellReadsVisibleAndRefuses) {
    PrivateBus bus(PrivateBus::Role::session);
    // The bus runs without a mock on it, so calls to the shell end in an error reply.
    ASSERT_TRUE(bus.start());
    GnomeShellDesktopIcons icons(bus.connection());
    EXPECT_FALSE(icons.hidden());
    EXPECT_FALSE(icons.setHidden(true));
    EXPECT_TRUE(icons.drawsIcons()) << "a shell that does not answer may still draw them";
}

TEST(XfconfDesktopIcons, HidesWithStyleNoneAndRestoresTheReplacedStyle) {
    XfconfMock xfconf;
    ASSERT_TRUE(xfconf.start());
    auto defaults = UserDefaults::inMemory();
    XfconfDesktopIcons icons(xfconf.bus.connection(), *defaults);
    EXPECT_FALSE(icons.hidden()) << "unset is Xfce's default, file icons";

    // Unset: showing again brings Xfce's default back.
    EXPECT_TRUE(icons.setHidden(true));
    EXPECT_TRUE(icons.hidden());
    EXPECT_TRUE(icons.setHidden(false));
    EXPECT_FALSE(icons.hidden());
    // Hiding an unset property recorded 2, the style Xfce falls back to, so showing had a value to
    // write. The -1 would appear only if nothing had been stored.
    EXPECT_EQ(defaultsInt(*defaults, "hideDesktop.xfceStyle", -1), 2);

    // Minimised-window icons (1) come back as 1, also after hiding twice.
    ASSERT_TRUE(xfconf.seed(1));
    EXPECT_TRUE(icons.setHidden(true));
    // The second call finds the style that the first one wrote. Saving that as the replaced style
    // would lose the 1, and showing the icons again would leave them hidden.
    EXPECT_TRUE(icons.setHidden(true));
    EXPECT_EQ(defaultsInt(*defaults, "hideDesktop.xfceStyle", -1), 1);
    EXPECT_TRUE(icons.setHidden(false));
    EXPECT_EQ(xfconf.style(), 1);

    // From here each write fails with an error and the style stays at the 1 just restored, so
    // hidden() must still read false after the refused call.
    ASSERT_TRUE(xfconf.define(
        "SetProperty", "ssv", "",
        "raise dbus.exceptions.DBusException('locked', name='org.xfce.Xfconf.Error.PermissionDenied')"));
    EXPECT_FALSE(icons.setHidden(true)) << "refused";
    EXPECT_FALSE(icons.hidden());
}
