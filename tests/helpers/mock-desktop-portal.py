#!/usr/bin/python3
"""A desktop portal on the session bus offering global shortcuts and screenshots, for the tests.

Methods answer through Request objects at the paths the portal documentation fixes (so a client
can subscribe before it calls). Global shortcuts keep the bound shortcuts per session. With
--without-global-shortcuts the portal offers screenshots only, as GNOME 43's does.

The test gives orders on org.quinble.Test.MockPortal: Activate and Deactivate a shortcut id in
every session that bound it, Refuse ids (left out of later bind results, as a user who declines
them), DenyAll (every later bind answers "cancelled"), Bound (what was bound last, as (id,
preferred trigger) pairs); AnswerScreenshot and AnswerColor set the answer of the next Screenshot
and PickColor (a response of 100 or more never answers), ScreenshotOptions gives the options of
the last Screenshot call.
"""

import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.portal.Desktop'
PATH = '/org/freedesktop/portal/desktop'
IFACE = 'org.freedesktop.portal.GlobalShortcuts'
SCREENSHOT = 'org.freedesktop.portal.Screenshot'
REQUEST = 'org.freedesktop.portal.Request'
SESSION = 'org.freedesktop.portal.Session'
TEST = 'org.quinble.Test.MockPortal'


def sender_part(sender):
    return sender[1:].replace('.', '_')


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature='ua{sv}')
    def Response(self, response, results):
        pass

    @dbus.service.method(REQUEST)
    def Close(self):
        pass


class Session(dbus.service.Object):
    @dbus.service.method(SESSION)
    def Close(self):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, interfaces):
        super().__init__(bus, PATH)
        self.bus = bus
        self.interfaces = interfaces
        self.screenshot_answer = (2, {})
        self.color_answer = (2, {})
        self.screenshot_options = {}
        self.sessions = {}  # session path -> list of (id, trigger)
        self.refused = set()
        self.deny_all = False
        self.last_bound = []
        self.keep = []

    def respond(self, sender, token, response, results):
        path = '%s/request/%s/%s' % (PATH, sender_part(sender), token)
        request = Request(self.bus, path)
        self.keep.append(request)
        if response < 100:
            GLib.idle_add(lambda: request.Response(dbus.UInt32(response), results) and False)
        return dbus.ObjectPath(path)

    @dbus.service.method(IFACE, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
    def CreateSession(self, options, sender=None):
        session = '%s/session/%s/%s' % (PATH, sender_part(sender), options['session_handle_token'])
        self.keep.append(Session(self.bus, session))
        self.sessions[session] = []
        return self.respond(sender, options['handle_token'], 0,
                            {'session_handle': dbus.String(session)})

    @dbus.service.method(IFACE, in_signature='oa(sa{sv})sa{sv}', out_signature='o',
                         sender_keyword='sender')
    def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
        if self.deny_all or str(session) not in self.sessions:
            return self.respond(sender, options['handle_token'], 1, {})
        bound = [(str(i), str(d.get('preferred_trigger', ''))) for i, d in shortcuts
                 if str(i) not in self.refused]
        self.sessions[str(session)] = bound
        self.last_bound = bound
        results = dbus.Array([dbus.Struct((i, {'description': dbus.String(i),
                                               'trigger_description': dbus.String(t)}),
                                          signature='sa{sv}') for i, t in bound],
                             signature='(sa{sv})')
        return self.respond(sender, options['handle_token'], 0, {'shortcuts': results})

    @dbus.service.method(SCREENSHOT, in_signature='sa{sv}', out_signature='o', sender_keyword='sender')
    def Screenshot(self, parent_window, options, sender=None):
        self.screenshot_options = options
        response, results = self.screenshot_answer
        return self.respond(sender, options['handle_token'], response, results)

    @dbus.service.method(SCREENSHOT, in_signature='sa{sv}', out_signature='o', sender_keyword='sender')
    def PickColor(self, parent_window, options, sender=None):
        response, results = self.color_answer
        return self.respond(sender, options['handle_token'], response, results)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        if interface in self.interfaces and name == 'version':
            return dbus.UInt32(self.interfaces[interface])
        raise dbus.exceptions.DBusException('no such property',
                                            name='org.freedesktop.DBus.Error.InvalidArgs')

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return {'version': dbus.UInt32(self.interfaces[interface])} if interface in self.interfaces else {}

    @dbus.service.signal(IFACE, signature='osta{sv}')
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(IFACE, signature='osta{sv}')
    def Deactivated(self, session, shortcut_id, timestamp, options):
        pass

    def emit(self, signal, shortcut_id):
        for session, bound in self.sessions.items():
            if any(i == shortcut_id for i, _ in bound):
                signal(dbus.ObjectPath(session), shortcut_id, dbus.UInt64(0), {})

    @dbus.service.method(TEST, in_signature='s')
    def Activate(self, shortcut_id):
        self.emit(self.Activated, shortcut_id)

    @dbus.service.method(TEST, in_signature='s')
    def Deactivate(self, shortcut_id):
        self.emit(self.Deactivated, shortcut_id)

    @dbus.service.method(TEST, in_signature='as')
    def Refuse(self, ids):
        self.refused = set(str(i) for i in ids)

    @dbus.service.method(TEST)
    def DenyAll(self):
        self.deny_all = True

    @dbus.service.method(TEST, out_signature='a(ss)')
    def Bound(self):
        return dbus.Array(self.last_bound, signature='(ss)')

    @dbus.service.method(TEST, in_signature='su')
    def AnswerScreenshot(self, uri, response):
        self.screenshot_answer = (response, {'uri': dbus.String(uri)} if response == 0 else {})

    @dbus.service.method(TEST, in_signature='dddu')
    def AnswerColor(self, red, green, blue, response):
        color = dbus.Struct((red, green, blue), signature='ddd')
        self.color_answer = (response, {'color': color} if response == 0 else {})

    @dbus.service.method(TEST, out_signature='a{sv}')
    def ScreenshotOptions(self):
        return dbus.Dictionary(self.screenshot_options, signature='sv')


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    interfaces = {SCREENSHOT: 2}
    if '--without-global-shortcuts' not in sys.argv[1:]:
        interfaces[IFACE] = 1
    portal = Portal(bus, interfaces)
    name = dbus.service.BusName(BUS_NAME, bus)  # owned while referenced
    GLib.MainLoop().run()
    del portal, name


if __name__ == '__main__':
    main()
