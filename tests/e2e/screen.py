"""What a person at the screen sees and does, for one running program: its windows, menus,
buttons and message boxes found by their visible texts through the accessibility tree (AT-SPI),
pressed through their accessible actions, and real key presses and mouse clicks (xdotool) where a
person types or clicks. Nothing here reaches inside the program.
"""

import subprocess
import time


class ScreenError(AssertionError):
    pass


def _atspi():
    # Imported late: the library connects to the accessibility bus of the desktop named by the
    # environment, which the desktop sets up first.
    import pyatspi

    return pyatspi


_action_bus = None


def _accessibility_bus():
    """A connection of our own to the accessibility bus, for actions whose answer never waits."""
    global _action_bus
    if _action_bus is None:
        from gi.repository import Gio, GLib

        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                  GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 10000, None)
        _action_bus = Gio.DBusConnection.new_for_address_sync(
            reply.unpack()[0],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
    return _action_bus


def _safe(call, default=None):
    try:
        return call()
    except Exception:  # the object may vanish while it is read (a closed menu or message box)
        return default


def wait_until(condition, timeout, what, interval=0.1):
    """Polls `condition` until it gives a true value, which it returns; fails after `timeout` with
    the text `what` (or the text that `what()` gives then)."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise ScreenError("%s (waited %.0f seconds)" % (what() if callable(what) else what, timeout))
        time.sleep(interval)


class Element:
    """One accessible object: a window, menu, button, label, field..."""

    def __init__(self, accessible):
        self.accessible = accessible

    def _identity(self):
        return (_safe(lambda: self.accessible.app.bus_name), _safe(lambda: self.accessible.path))

    def __eq__(self, other):
        return isinstance(other, Element) and self._identity() == other._identity()

    def __hash__(self):
        return hash(self._identity())

    @property
    def name(self):
        return _safe(lambda: self.accessible.name, "")

    @property
    def role(self):
        return _safe(lambda: self.accessible.getRoleName(), "")

    def _has_state(self, state):
        return bool(_safe(lambda: self.accessible.getState().contains(state), False))

    @property
    def showing(self):
        return self._has_state(_atspi().STATE_SHOWING)

    @property
    def focused(self):
        return self._has_state(_atspi().STATE_FOCUSED)

    @property
    def visible(self):
        return self._has_state(_atspi().STATE_VISIBLE)

    @property
    def enabled(self):
        return self._has_state(_atspi().STATE_ENABLED)

    def children(self):
        count = _safe(lambda: self.accessible.childCount, 0)
        found = []
        for index in range(count):
            child = _safe(lambda: self.accessible.getChildAtIndex(index))
            if child is not None:
                found.append(Element(child))
        return found

    def walk(self, only_showing=False):
        """This element and every element below it, depth first. With `only_showing`, parts of the
        tree that are not on the screen are left out (a menu's items are kept: a closed menu
        still lists them)."""
        yield self
        for child in self.children():
            if only_showing and not child.showing and child.role not in ("menu", "menu item", "popup menu"):
                continue
            yield from child.walk(only_showing)

    def find(self, role=None, name=None, showing=True, contains=None):
        """The first element below this one with the role, the exact name (or a name containing
        `contains`), and on the screen unless `showing` is False; None when there is none."""
        for element in self.walk(only_showing=showing):
            if element is self:
                continue
            if role is not None and element.role != role:
                continue
            if name is not None and element.name != name:
                continue
            if contains is not None and contains not in element.name:
                continue
            if showing and not element.showing:
                continue
            return element
        return None

    def find_all(self, role=None, showing=True):
        return [element for element in self.walk(only_showing=showing)
                if element is not self and (role is None or element.role == role)
                and (not showing or element.showing)]

    def text(self):
        """The text of a text field or a label."""
        text = _safe(lambda: self.accessible.queryText())
        if text is None:
            return self.name
        return _safe(lambda: text.getText(0, -1), "")

    def labels(self):
        """The elements that label this one (its "labelled by" relation), as a screen reader finds them."""
        pyatspi = _atspi()
        found = []
        for relation in _safe(lambda: self.accessible.getRelationSet(), []):
            if _safe(lambda: relation.getRelationType()) != pyatspi.RELATION_LABELLED_BY:
                continue
            for index in range(_safe(lambda: relation.getNTargets(), 0)):
                target = _safe(lambda: relation.getTarget(index))
                if target is not None:
                    found.append(Element(target))
        return found

    def value(self):
        """The current value of a progress bar, slider or spin box (None when it has none)."""
        value = _safe(lambda: self.accessible.queryValue())
        return None if value is None else _safe(lambda: value.currentValue)

    def actions(self):
        action = _safe(lambda: self.accessible.queryAction())
        if action is None:
            return []
        return [_safe(lambda i=i: action.getName(i), "") for i in range(_safe(lambda: action.nActions, 0))]

    def do(self, action_name):
        names = self.actions()
        if action_name not in names:
            raise ScreenError("%s %r offers no action %r (it offers %s)" % (self.role, self.name, action_name, names))
        # The action is sent without waiting for its answer: a button whose work opens a modal
        # message box answers only once that box is closed, as a person's click returns at once.
        from gi.repository import Gio, GLib

        bus = _accessibility_bus()
        bus.call(self.accessible.app.bus_name, self.accessible.path, "org.a11y.atspi.Action", "DoAction",
                 GLib.Variant("(i)", (names.index(action_name),)), None, Gio.DBusCallFlags.NO_AUTO_START, -1,
                 None, None, None)
        bus.flush_sync(None)

    def press(self):
        """Presses a button or a menu entry, as a screen reader's user does."""
        self.do("Press")

    def extents(self):
        """(x, y, width, height) on the screen."""
        pyatspi = _atspi()
        box = self.accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    def parent(self):
        parent = _safe(lambda: self.accessible.parent)
        return Element(parent) if parent is not None else None


def panel_holding(window, role, timeout=10):
    """The panel (frame) of the window that holds an element of `role`, shown or not: the progress
    panel is the one holding a progress bar."""
    return wait_until(lambda: next((frame for frame in window.find_all("frame", showing=False)
                                    if any(child.role == role for child in frame.children())), None),
                      timeout, "the window has no panel holding a %s" % role)


def _menu_entries(element):
    """The entries of a menu bar, of the menu that a menu entry opens, or of a context menu."""
    if element.role == "menu item":
        menus = [child for child in element.children() if child.role == "popup menu"]
        return menus[0].children() if menus else []
    return [child for child in element.children() if child.role == "menu item"]


class ScreenUser:
    """A person in front of the desktop, working with the program whose process id is `pid`."""

    def __init__(self, desktop, pid):
        self.desktop = desktop
        self.pid = pid
        self._popups = None

    # -- what is on the screen

    def application(self, timeout=30):
        def find():
            desktop = _atspi().Registry.getDesktop(0)
            for index in range(_safe(lambda: desktop.childCount, 0)):
                app = _safe(lambda: desktop.getChildAtIndex(index))
                if app is not None and _safe(lambda: app.get_process_id()) == self.pid:
                    return Element(app)
            return None

        return wait_until(find, timeout, "the program (process %d) never appeared in the accessibility tree" % self.pid)

    def windows(self):
        """The program's windows on the screen: frames, dialogs and message boxes."""
        app = self.application()
        return [window for window in app.children()
                if window.showing and window.role in ("frame", "dialog", "alert", "window")]

    def window(self, title=None, title_start=None, timeout=30):
        def find():
            for window in self.windows():
                if window.role != "frame":
                    continue
                if title is not None and window.name == title:
                    return window
                if title_start is not None and window.name.startswith(title_start):
                    return window
            return None

        wanted = title if title is not None else title_start + "..."
        return wait_until(find, timeout, lambda: "no window titled %r on the screen; windows: %s"
                          % (wanted, [w.name for w in self.windows()]))

    def message_boxes(self):
        return [window for window in self.windows() if window.role in ("alert", "dialog")]

    def message_box(self, timeout=15):
        """The message box on the screen: (its text, the element)."""
        box = wait_until(lambda: (self.message_boxes() or [None])[0], timeout, "no message box appeared")
        labels = [label.name for label in box.find_all("label") if label.name]
        return "\n".join(labels), box

    def close_message_box(self, expected_text, timeout=15):
        """Waits for a message box with exactly `expected_text` and presses its "OK"."""
        text, box = self.message_box(timeout)
        if text != expected_text:
            raise ScreenError("the message box says %r, expected %r" % (text, expected_text))
        button = wait_until(lambda: box.find("push button", "OK"), 5, "the message box has no OK button")
        button.press()
        wait_until(lambda: box not in self.message_boxes(), 10, "the message box stayed on the screen")

    def find(self, role, name=None, within=None, timeout=15, contains=None):
        """Waits for an element on the screen with that role and name, in the program or `within`."""
        def look():
            roots = [within] if within is not None else self.windows()
            for root in roots:
                found = root.find(role, name, showing=True, contains=contains)
                if found is not None:
                    return found
            return None

        return wait_until(look, timeout, "no %s %r on the screen" % (role, name if name is not None else contains))

    def is_showing(self, role, name, within=None):
        roots = [within] if within is not None else self.windows()
        return any(root.find(role, name, showing=True) is not None for root in roots)

    # -- menus and buttons

    def choose_menu(self, window, *captions):
        """Chooses an entry of the window's menu bar by the captions on the way to it ("Cadastros",
        "Clientes"), as a person does with the mouse: each caption is found by its text on the
        screen and clicked, which opens its menu, until the last one is clicked."""
        level = wait_until(lambda: window.find("menu bar", showing=False), 10, "the window has no menu bar")
        for depth, caption in enumerate(captions):
            def shown_entry():
                entries = [entry for entry in _menu_entries(level) if entry.showing]
                return next((entry for entry in entries if entry.name == caption), None)

            entry = wait_until(shown_entry, 10, lambda: "no menu entry %r on the screen under %r; there are %s" % (
                caption, list(captions[:depth]), [e.name for e in _menu_entries(level) if e.showing]))
            if not entry.enabled:
                raise ScreenError("the menu entry %r is disabled" % caption)
            self.click_on(entry)
            level = entry

    def open_context_menu(self, element, timeout=15):
        """Right-clicks the middle of `element`; gives back the context menu that opens."""
        self._watch_popups()
        self._popups.clear()
        self.right_click_on(element)
        return wait_until(self._shown_popup, timeout, "no context menu opened")

    def choose_popup_entry(self, element, caption, by_mouse=False, timeout=15):
        """Right-clicks the middle of `element` and chooses `caption` in the context menu that
        opens: pressed through its accessible action, after which the menu is closed with Escape
        as a person closes it, or `by_mouse`, clicked."""
        menu = self.open_context_menu(element, timeout)
        entries = _menu_entries(menu)
        matches = [entry for entry in entries if entry.name == caption]
        if not matches:
            raise ScreenError("no entry %r in the context menu; there are %s" % (caption, [e.name for e in entries]))
        if by_mouse:
            self.click_on(matches[0])
            return
        matches[0].press()
        time.sleep(0.3)
        if menu.showing:
            # One Escape only: a second one would reach the window once the menu has gone. The
            # chosen work may hold the key until it ends.
            self.key("Escape")
            wait_until(lambda: not menu.showing, 120, "the context menu stays open")

    def _watch_popups(self):
        # A context menu is a window of its own that the program's tree does not list; it is
        # found through the event that announces it on the screen.
        if self._popups is not None:
            return
        pyatspi = _atspi()
        self._popups = []

        def shown(event):
            if event.detail1 == 1:
                self._popups.append(Element(event.source))

        pyatspi.Registry.registerEventListener(shown, "object:state-changed:showing")
        time.sleep(0.3)  # the program learns that somebody listens

    def _shown_popup(self):
        from gi.repository import GLib

        context = GLib.MainContext.default()
        while context.iteration(False):
            pass
        for element in reversed(self._popups):
            if element.role == "popup menu" and element.showing and _safe(
                    lambda: element.accessible.get_process_id()) == self.pid:
                return element
        return None

    def press_button(self, caption, within=None, timeout=15):
        button = self.find("push button", caption, within=within, timeout=timeout)
        if not button.enabled:
            button = wait_until(lambda: button if button.enabled else None, timeout,
                                "the button %r stays disabled" % caption)
        button.press()

    # -- real input events

    def _xdotool(self, *arguments):
        subprocess.run(["xdotool"] + list(arguments), env=self.desktop.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def type_text(self, text):
        self._xdotool("type", "--delay", "40", "--", text)

    def key(self, *keys):
        self._xdotool("key", "--delay", "40", *keys)

    def click(self, x, y, button=1):
        # One connection, requests in order: the pointer is there before the button goes down.
        self._xdotool("mousemove", str(x), str(y), "click", str(button))

    def click_on(self, element, button=1):
        """A click in the middle of the element."""
        x, y, width, height = element.extents()
        self.click(x + width // 2, y + height // 2, button)

    def right_click_on(self, element):
        """A click with the secondary button in the middle of the element."""
        x, y, width, height = element.extents()
        self.click(x + width // 2, y + height // 2, 3)
