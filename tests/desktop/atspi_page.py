#!/usr/bin/python3
"""Reads the editor page of a running tessivo through the accessibility bus, as Orca does.

    atspi_page.py check              exit 0 when an accessibility bus can be had, 77 when not
    atspi_page.py tree PID           the page's accessible tree, as JSON
    atspi_page.py keys PID KEY...    presses each key (xdotool) and reports, as JSON, the
                                     focused object after it and the events it raised
    atspi_page.py focused PID        the focused object inside the page, as JSON (null: none)
    atspi_page.py press PID NAME     activates the button NAME through its action, as a
                                     screen reader does, and prints the page's tree after it

Run it on the session bus of the program (DBUS_SESSION_BUS_ADDRESS)."""

import json
import subprocess
import sys
import time

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# Object attributes worth reading; WebKitGTK adds its own (toolkit, computed-role, ...).
ATTRIBUTES = ('id', 'tag', 'xml-roles', 'live', 'atomic', 'relevant', 'container-live', 'valuetext')
STATES = ('focusable', 'focused', 'vertical', 'editable', 'multi-line', 'pressed', 'checked')


def bus_available():
    try:
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = session.call_sync('org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus', 'GetAddress',
                                  None, GLib.VariantType.new('(s)'), Gio.DBusCallFlags.NONE, 5000, None)
        return bool(reply.unpack()[0])
    except GLib.Error as error:
        print(f'no accessibility bus: {error.message}', file=sys.stderr)
        return False


def children(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child


def find(node, test):
    if test(node):
        return node
    for child in children(node):
        found = find(child, test)
        if found is not None:
            return found
    return None


def document_of(pid, timeout=60):
    """The program's web document, once the page's script has run (the divider has its value)."""
    end = time.monotonic() + timeout
    while True:
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            try:
                if app.get_process_id() != pid:
                    continue
                document = find(app, lambda n: n.get_role_name() == 'document web')
                if document is not None and find(document, lambda n: n.get_role_name() == 'separator'):
                    return document
            except GLib.Error:
                pass  # an object that went away while we looked
        if time.monotonic() > end:
            sys.exit(f'tessivo (process {pid}) showed no page on the accessibility bus within {timeout} s')
        time.sleep(0.3)


def describe(node, with_children=True):
    interfaces = node.get_interfaces()
    attributes = node.get_attributes() or {}
    states = {Atspi.StateType(s).value_nick for s in node.get_state_set().get_states()}
    entry = {
        'role': node.get_role_name(),
        'name': node.get_name(),
        'attributes': {k: attributes[k] for k in ATTRIBUTES if k in attributes},
        'states': [s for s in STATES if s in states],
    }
    if 'Value' in interfaces:
        entry['value'] = {
            'now': Atspi.Value.get_current_value(node),
            'min': Atspi.Value.get_minimum_value(node),
            'max': Atspi.Value.get_maximum_value(node),
        }
    if 'Text' in interfaces and node.get_role_name() in ('status bar', 'entry'):
        entry['text'] = Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    if 'Action' in interfaces and entry['role'] in ('push button', 'toggle button'):
        entry['actions'] = [Atspi.Action.get_action_name(node, i) for i in range(Atspi.Action.get_n_actions(node))]
    if with_children:
        entry['children'] = [describe(child) for child in children(node)]
    return entry


def focused_in(document):
    """The focused object inside the document (which itself is focused with the window)."""
    for child in children(document):
        node = find(child, lambda n: n.get_state_set().contains(Atspi.StateType.FOCUSED))
        if node is not None:
            return describe(node, with_children=False)
    return None


def pump(seconds, until=lambda: False):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end and not until():
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def keys(pid, names):
    document = document_of(pid)
    events = []

    def record(event):
        try:
            events.append({'type': event.type, 'role': event.source.get_role_name(), 'name': event.source.get_name(),
                           'detail': event.detail1})
        except GLib.Error:
            pass  # its object went away

    listener = Atspi.EventListener.new(record)
    for kind in ('object:state-changed:focused', 'object:property-change:accessible-value'):
        listener.register(kind)
    pump(0.5)
    steps = []
    for name in names:
        events.clear()
        # A synthetic key is now and then lost on a busy machine: one more try when nothing answered.
        for _ in range(2):
            subprocess.run(['xdotool', 'key', name], check=True)
            pump(3, until=lambda: bool(events))
            if events:
                break
        pump(0.3)
        steps.append({'key': name, 'events': list(events), 'focused': focused_in(document)})
    for kind in ('object:state-changed:focused', 'object:property-change:accessible-value'):
        listener.deregister(kind)
    return steps


def press(pid, name):
    document = document_of(pid)
    button = find(document, lambda n: n.get_role_name() == 'push button' and n.get_name() == name)
    if button is None:
        sys.exit(f'no button named {name}')
    Atspi.Action.do_action(button, 0)
    pump(1)
    return describe(document)


def main(argv):
    if argv[1:2] == ['check']:
        return 0 if bus_available() else 77
    command, pid = argv[1], int(argv[2])
    if command == 'tree':
        result = describe(document_of(pid))
    elif command == 'keys':
        result = keys(pid, argv[3:])
    elif command == 'focused':
        result = focused_in(document_of(pid))
    elif command == 'press':
        result = press(pid, argv[3])
    else:
        sys.exit(f'unknown command {command}')
    json.dump(result, sys.stdout, ensure_ascii=False)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
