#!/usr/bin/python3
"""A polkit authentication agent for the tests: it answers every authentication request
the way the test last told it to, without asking anybody.

It talks JSON lines: commands on standard input, events on standard output.
  {"register": PID}        become the agent of that process (the application under test)
  {"unregister": true}     stop being its agent
  {"mode": "yes"|"no"|"dismiss"|"hold"}
                           how the next requests are answered; "hold" keeps them open
  {"release": "yes"|"no"|"dismiss", "one": true?}
                           answers every request held so far, or with "one" the oldest
Events: {"ready": true}, {"registered": PID}, {"unregistered": true},
{"begin": {"action": ..., "message": ..., "details": {...}, "cookie": ...}},
{"held": COOKIE}, {"answered": COOKIE, "how": ...}, {"cancelled": COOKIE}, {"error": TEXT}.

"yes" tells the authority that the identity it offered has authenticated, which only
root may do (a real agent gets there through the set-uid helper and PAM); the agent
therefore runs as root, and the application under test as an ordinary user.
"""
import json
import sys

from gi.repository import Gio, GLib

AUTHORITY = "org.freedesktop.PolicyKit1"
AUTHORITY_PATH = "/org/freedesktop/PolicyKit1/Authority"
AUTHORITY_IFACE = "org.freedesktop.PolicyKit1.Authority"
AGENT_PATH = "/com/kestrovane/connect/TestAgent"
AGENT_XML = """
<node>
  <interface name="org.freedesktop.PolicyKit1.AuthenticationAgent">
    <method name="BeginAuthentication">
      <arg type="s" name="action_id" direction="in"/>
      <arg type="s" name="message" direction="in"/>
      <arg type="s" name="icon_name" direction="in"/>
      <arg type="a{ss}" name="details" direction="in"/>
      <arg type="s" name="cookie" direction="in"/>
      <arg type="a(sa{sv})" name="identities" direction="in"/>
    </method>
    <method name="CancelAuthentication">
      <arg type="s" name="cookie" direction="in"/>
    </method>
  </interface>
</node>
"""


def emit(event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def process_subject(pid):
    # Field 22 of /proc/PID/stat is the start time; the fields before it may hold spaces
    # only inside the command name, which ends with the last ')'.
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    start_time = int(fields[19])
    return GLib.Variant("(sa{sv})", ("unix-process", {
        "pid": GLib.Variant("u", pid),
        "start-time": GLib.Variant("t", start_time),
    }))


class Agent:
    def __init__(self, bus):
        self.bus = bus
        self.mode = "yes"
        self.subject = None
        self.held = []  # (invocation, cookie, identity)
        node = Gio.DBusNodeInfo.new_for_xml(AGENT_XML)
        bus.register_object(AGENT_PATH, node.interfaces[0], self.on_call, None, None)

    def authority(self, method, args, signature):
        return self.bus.call_sync(AUTHORITY, AUTHORITY_PATH, AUTHORITY_IFACE, method,
                                  GLib.Variant(signature, args) if args is not None else None,
                                  None, Gio.DBusCallFlags.NONE, -1, None)

    def register(self, pid):
        self.subject = process_subject(pid)
        self.bus.call_sync(AUTHORITY, AUTHORITY_PATH, AUTHORITY_IFACE, "RegisterAuthenticationAgent",
                           GLib.Variant.new_tuple(self.subject, GLib.Variant("s", "C"),
                                                  GLib.Variant("s", AGENT_PATH)),
                           None, Gio.DBusCallFlags.NONE, -1, None)
        emit({"registered": pid})

    def unregister(self):
        self.bus.call_sync(AUTHORITY, AUTHORITY_PATH, AUTHORITY_IFACE, "UnregisterAuthenticationAgent",
                           GLib.Variant.new_tuple(self.subject, GLib.Variant("s", AGENT_PATH)),
                           None, Gio.DBusCallFlags.NONE, -1, None)
        emit({"unregistered": True})

    def answer(self, invocation, cookie, identity, how):
        if how == "yes":
            self.bus.call_sync(AUTHORITY, AUTHORITY_PATH, AUTHORITY_IFACE, "AuthenticationAgentResponse2",
                               GLib.Variant.new_tuple(GLib.Variant("u", 0), GLib.Variant("s", cookie), identity),
                               None, Gio.DBusCallFlags.NONE, -1, None)
            invocation.return_value(None)
        elif how == "no":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.PolicyKit1.Error.Cancelled", "dismissed by the test")
        emit({"answered": cookie, "how": how})

    def on_call(self, bus, sender, path, iface, method, params, invocation):
        if method == "CancelAuthentication":
            (cookie,) = params.unpack()
            for held in [h for h in self.held if h[1] == cookie]:
                self.held.remove(held)
                held[0].return_dbus_error("org.freedesktop.PolicyKit1.Error.Cancelled", "cancelled")
            emit({"cancelled": cookie})
            invocation.return_value(None)
            return
        action, message, _icon, details, cookie, identities = params.unpack()
        emit({"begin": {"action": action, "message": message, "details": details, "cookie": cookie}})
        # Authenticate as the first identity offered: for auth_self, the subject's user.
        identity = params.get_child_value(5).get_child_value(0)
        if self.mode == "hold":
            self.held.append((invocation, cookie, identity))
            emit({"held": cookie})
        else:
            self.answer(invocation, cookie, identity, self.mode)

    def command(self, line):
        order = json.loads(line)
        if "register" in order:
            self.register(int(order["register"]))
        elif "unregister" in order:
            self.unregister()
        elif "mode" in order:
            self.mode = order["mode"]
            emit({"mode": self.mode})
        elif "release" in order:
            count = 1 if order.get("one") else len(self.held)
            held, self.held = self.held[:count], self.held[count:]
            for invocation, cookie, identity in held:
                self.answer(invocation, cookie, identity, order["release"])


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)
    agent = Agent(bus)

    def on_input(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        try:
            agent.command(line)
        except Exception as error:  # reported to the test, which decides what it means
            emit({"error": str(error)})
        return True

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
    emit({"ready": True})
    loop.run()


if __name__ == "__main__":
    main()
