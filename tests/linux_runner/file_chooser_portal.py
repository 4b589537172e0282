#!/usr/bin/python3
"""A desktop portal of the window checks' own, on their private session bus:
`file_chooser_portal.py CHOICE LOG` owns org.freedesktop.portal.Desktop and
answers each FileChooser.OpenFile with the file whose path CHOICE holds
(read and removed, so every pick needs its own), or as cancelled when CHOICE
is missing or empty. A program told to use portals reaches the network and
its proxies through the same name, so it also answers as a desktop with the
full network and no proxy does. Each request is written to LOG, one a line.
"""
import os
import sys

from gi.repository import Gio, GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
INTERFACES = """
<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.NetworkMonitor">
    <method name="GetAvailable"><arg type="b" name="available" direction="out"/></method>
    <method name="GetMetered"><arg type="b" name="metered" direction="out"/></method>
    <method name="GetConnectivity"><arg type="u" name="connectivity" direction="out"/></method>
    <method name="GetStatus"><arg type="a{sv}" name="status" direction="out"/></method>
    <method name="CanReach">
      <arg type="s" name="hostname" direction="in"/>
      <arg type="u" name="port" direction="in"/>
      <arg type="b" name="reachable" direction="out"/>
    </method>
    <signal name="changed"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.ProxyResolver">
    <method name="Lookup">
      <arg type="s" name="uri" direction="in"/>
      <arg type="as" name="proxies" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
VERSIONS = {
    "org.freedesktop.portal.FileChooser": 3,
    "org.freedesktop.portal.NetworkMonitor": 3,
    "org.freedesktop.portal.ProxyResolver": 1,
}
# NetworkMonitor's connectivity: full.
FULL_NETWORK = 4


def note(log, line):
    with open(log, "a", encoding="utf-8") as out:
        out.write(line + "\n")


def take_choice(choice):
    try:
        with open(choice, encoding="utf-8") as source:
            path = source.read().strip()
        os.unlink(choice)
    except FileNotFoundError:
        return ""
    return path


def request_path(sender, token):
    return "%s/request/%s/%s" % (OBJECT_PATH, sender.lstrip(":").replace(".", "_"), token)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    choice, log = sys.argv[1], sys.argv[2]
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
    loop = GLib.MainLoop()
    serial = [0]

    def respond(sender, handle, path):
        # Sent to the asker alone: it listens on the handle without a match rule.
        if path:
            results = {"uris": GLib.Variant("as", [Gio.File.new_for_path(path).get_uri()])}
            connection.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                                   GLib.Variant("(ua{sv})", (0, results)))
        else:
            connection.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                                   GLib.Variant("(ua{sv})", (1, {})))
        return False

    def open_file(sender, parameters, invocation):
        parent, title, options = parameters.unpack()
        serial[0] += 1
        token = options.get("handle_token") or "request%d" % serial[0]
        handle = request_path(sender, token)
        path = take_choice(choice)
        note(log, "OpenFile %r from %s (parent %s): %s" % (title, sender, parent, path or "cancelled"))
        invocation.return_value(GLib.Variant("(o)", (handle,)))
        # After the reply, which tells the asker the handle to listen on.
        GLib.idle_add(respond, sender, handle, path)

    def method_call(connection_, sender, path, interface, method, parameters, invocation):
        if interface == "org.freedesktop.portal.FileChooser" and method == "OpenFile":
            open_file(sender, parameters, invocation)
        elif method == "GetAvailable":
            invocation.return_value(GLib.Variant("(b)", (True,)))
        elif method == "GetMetered":
            invocation.return_value(GLib.Variant("(b)", (False,)))
        elif method == "GetConnectivity":
            invocation.return_value(GLib.Variant("(u)", (FULL_NETWORK,)))
        elif method == "GetStatus":
            status = {"available": GLib.Variant("b", True), "metered": GLib.Variant("b", False),
                      "connectivity": GLib.Variant("u", FULL_NETWORK)}
            invocation.return_value(GLib.Variant("(a{sv})", (status,)))
        elif method == "CanReach":
            invocation.return_value(GLib.Variant("(b)", (True,)))
        elif method == "Lookup":
            invocation.return_value(GLib.Variant("(as)", (["direct://"],)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def get_property(connection_, sender, path, interface, name):
        return GLib.Variant("u", VERSIONS[interface])

    for interface in node.interfaces:
        connection.register_object(OBJECT_PATH, interface, method_call, get_property, None)

    def acquired(*_):
        note(log, "owns " + BUS_NAME)

    def lost(*_):
        note(log, "lost " + BUS_NAME)
        loop.quit()

    Gio.bus_own_name_on_connection(connection, BUS_NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
