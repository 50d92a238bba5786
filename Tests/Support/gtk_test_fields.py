#!/usr/bin/python3
"""A window of another toolkit for the desktop tests: a GtkEntry and a GtkTextView that already hold
text, in GTK 3 or GTK 4, exposed on the session's accessibility bus as any GTK application is.

    gtk_test_fields.py --gtk 3|4 [--title TITLE] [--entry TEXT] [--view TEXT] [--slow-insert SECONDS]
                       [--paste-delay SECONDS]

With --slow-insert the entry takes that long over each insertion, as a busy application does. With
--paste-delay (GTK 3), each paste into a field keeps the window busy that long before it asks for the
clipboard, as a busy application does.

It prints "ready" once its window is shown and has the keyboard focus (or after two seconds without
it), then answers one line for each command on its standard input:
    focus entry|view   the field takes the focus, the caret at the end of its text   -> ok
    value entry|view   the field's text, as a JSON string
    pid                its process id
The text is read from the toolkit's own widgets, so a test sees what landed in the application.
"""

import argparse
import json
import os
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("--gtk", choices=["3", "4"], required=True)
parser.add_argument("--title", default="Corvane GTK fields")
parser.add_argument("--entry", default="Entry text")
parser.add_argument("--view", default="View text")
parser.add_argument("--slow-insert", type=float, default=0)
parser.add_argument("--paste-delay", type=float, default=0.0)
options = parser.parse_args()

# The private desktop is an X server without GL; GTK 4 draws with cairo there.
os.environ.setdefault("GDK_BACKEND", "x11")
os.environ.setdefault("GSK_RENDERER", "cairo")

import gi  # noqa: E402

gi.require_version("Gtk", options.gtk + ".0")
from gi.repository import GLib, Gtk  # noqa: E402

GTK4 = options.gtk == "4"
READY_BOUND_MS = 2000


def reply(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Fields:
    def __init__(self):
        self.window = Gtk.Window(title=options.title)
        self.window.set_default_size(480, 240)
        self.entry = Gtk.Entry()
        self.entry.set_text(options.entry)
        self.view = Gtk.TextView()
        self.view.get_buffer().set_text(options.view)
        if options.slow_insert:
            self.entry.connect("changed", lambda *_: time.sleep(options.slow_insert))
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8)
        for widget in (self.entry, self.view):
            widget.set_vexpand(widget is self.view)
            if options.paste_delay > 0 and not GTK4:
                # Runs before the field's own handler, which then asks for the clipboard.
                widget.connect("paste-clipboard", lambda *_: time.sleep(options.paste_delay))
            if GTK4:
                box.append(widget)
            else:
                box.pack_start(widget, widget is self.view, True, 0)
        if GTK4:
            self.window.set_child(box)
            self.window.connect("close-request", lambda *_: self.quit())
            self.window.present()
        else:
            self.window.add(box)
            self.window.connect("destroy", lambda *_: self.quit())
            self.window.show_all()
        self.loop = GLib.MainLoop()
        self.announced = False
        self.focus("entry")
        GLib.timeout_add(50, self.announce_when_focused)
        GLib.timeout_add(READY_BOUND_MS, self.announce)
        GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                          GLib.IOCondition.IN | GLib.IOCondition.HUP, self.command)

    def quit(self):
        self.loop.quit()

    def announce_when_focused(self):
        if self.window.is_active():
            self.announce()
            return False
        return not self.announced

    def announce(self):
        if not self.announced:
            self.announced = True
            reply("ready")
        return False

    def field(self, name):
        return {"entry": self.entry, "view": self.view}.get(name)

    def focus(self, name):
        field = self.field(name)
        if field is None:
            return False
        field.grab_focus()
        # A focused entry selects all its text; a dictation goes after it.
        if field is self.entry:
            field.set_position(-1)
        else:
            buffer = field.get_buffer()
            buffer.place_cursor(buffer.get_end_iter())
        return True

    def value(self, name):
        field = self.field(name)
        if field is self.entry:
            return field.get_text()
        if field is self.view:
            buffer = field.get_buffer()
            return buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
        return None

    def command(self, channel, condition):
        line = sys.stdin.readline()
        if not line:
            self.quit()
            return False
        words = line.split()
        verb = words[0] if words else ""
        argument = words[1] if len(words) > 1 else ""
        if verb == "focus":
            reply("ok" if self.focus(argument) else "no such field")
        elif verb == "value":
            reply(json.dumps(self.value(argument), ensure_ascii=False))
        elif verb == "pid":
            reply(str(os.getpid()))
        else:
            reply("unknown command")
        return True


Fields().loop.run()
