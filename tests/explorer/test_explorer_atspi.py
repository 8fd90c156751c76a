#!/usr/bin/env python3
"""What a screen reader finds in the explorer, read over AT-SPI.

    test_explorer_atspi.py EXPLORER_APP

Runs under a private session bus and X server of its own (dbus-run-session,
xvfb-run; see CMakeLists.txt): the accessibility bus and its registry are
started on that session bus, the explorer is started with Qt's bridge on,
and its tree is read and driven as Orca would.
"""

import os
import subprocess
import sys
import time
import unittest
import warnings

import pyatspi
from gi.repository import GLib

APP = None
# pyatspi's own calls into the AT-SPI library it wraps.
warnings.filterwarnings("ignore", category=DeprecationWarning)


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def labelled_by(node):
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return names


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def wait_for(condition, what, seconds=30):
    """Waits, pumping the accessibility events, until condition() holds."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("no " + what)


class ExplorerOverAtspi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The accessibility bus and its registry come up on the session bus.
        cls.desktop = pyatspi.Registry.getDesktop(0)
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                   QT_ACCESSIBILITY="1")
        cls.app = subprocess.Popen([APP, "7"], stdout=subprocess.PIPE, env=env, text=True)
        assert cls.app.stdout.readline().strip() == "ready"
        name = os.path.basename(APP)
        cls.root = wait_for(lambda: next((a for a in (cls.desktop.getChildAtIndex(i)
                                                      for i in range(cls.desktop.childCount))
                                          if a is not None and a.name == name), None),
                            "application on the accessibility bus")
        cls.frame = wait_for(lambda: next((n for n in walk(cls.root)
                                           if n.getRoleName() == "frame"
                                           and n.name == "Lumeret Explorer"), None),
                             "explorer window")

    @classmethod
    def tearDownClass(cls):
        cls.app.terminate()
        cls.app.wait(30)

    def named(self, name, role=None):
        found = [n for n in walk(self.frame)
                 if n.name == name and (role is None or n.getRoleName() == role)]
        self.assertEqual(len(found), 1, "%s %r" % (role or "node", name))
        return found[0]

    def test_combo_boxes_are_labelled(self):
        combos = [n for n in walk(self.frame) if n.getRoleName() == "combo box"]
        self.assertEqual(sorted(labelled_by(c)[0] for c in combos if labelled_by(c)),
                         ["Colours:", "Moduli:", "Prime:", "Rows:"])
        self.assertEqual(len(combos), 4)

    def test_every_button_of_the_toolbar_has_a_name(self):
        bar = self.named("Controls", "tool bar")
        buttons = [n for n in walk(bar)
                   if n.getRoleName() in ("push button", "check box", "toggle button")]
        self.assertIn("More controls", [b.name for b in buttons])
        self.assertEqual([b for b in buttons if not b.name], [])

    def test_sweep_bar_speaks(self):
        bar = self.named("Sweep", "tool bar")
        nodes = list(walk(bar))
        buttons = [n for n in nodes
                   if n.getRoleName() in ("push button", "check box", "toggle button")]
        self.assertEqual([b for b in buttons if not b.name], [])
        self.assertIn("Play", [b.name for b in buttons])
        fields = sorted(n.name for n in nodes if n.getRoleName() == "text")
        self.assertEqual(fields, ["Frame time", "From", "To"])

    def test_view_and_zoom_speak(self):
        # The view is a canvas with its name, not a nameless filler; the
        # zoom is read as it is.
        self.named("Triangle view", "canvas")
        zooms = [n for n in walk(self.frame)
                 if n.getRoleName() == "label" and n.name.startswith("Zoom: ")]
        self.assertEqual(len(zooms), 1)
        self.assertRegex(zooms[0].name, r"^Zoom: .*\d.* per ")

    def test_inspector_text_and_field_messages(self):
        inspector = self.named("Inspector")
        self.assertIn("Text", pyatspi.utils.listInterfaces(inspector))
        go_to = self.named("Go to", "text")
        go = self.named("Go", "push button")
        problem = next(n for n in walk(self.frame)
                       if n.getRoleName() == "label" and n.getIndexInParent() >= 0
                       and n.parent.getRoleName() == "status bar")

        # C(12, 5) = 792 = 7 * 113 + 1.
        go_to.queryEditableText().setTextContents("12, 5")
        go.queryAction().doAction(0)
        wanted = "n = 12, k = 5;  C(n, k) = 792;  C(n, k) mod 7 = 1;  ν₇ = 0"
        wait_for(lambda: text_of(inspector) == wanted, "inspector text %r" % wanted)
        self.assertEqual(inspector.description, wanted)

        # A refused text: the message reaches the field's description, with
        # the event that tells a screen reader so.
        changes = []

        def heard(event):
            if event.source == go_to:
                changes.append(event.source.description)

        pyatspi.Registry.registerEventListener(
            heard, "object:property-change:accessible-description")
        try:
            go_to.queryEditableText().setTextContents("1000000000000000001")
            go.queryAction().doAction(0)
            message = wait_for(lambda: problem.name, "message in the status bar")
            wait_for(lambda: changes and changes[-1] == message,
                     "description-changed event with the message")
        finally:
            pyatspi.Registry.deregisterEventListener(
                heard, "object:property-change:accessible-description")
        self.assertIn("10^18", message)
        self.assertEqual(go_to.description, message)
        self.assertEqual(text_of(inspector), wanted)  # the view stayed where it was


if __name__ == "__main__":
    APP = sys.argv.pop(1)
    unittest.main(verbosity=2)
