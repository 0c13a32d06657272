"""A private desktop for end-to-end runs: a virtual X display, a small window manager, a session
D-Bus and the accessibility bus, all started here and all ended again, whatever happens.

Everything started below (and everything those programs start, such as the modules that the shell
starts) stays a descendant of this process: it is made a child subreaper, so that a detached module
whose launching parent has exited is adopted here rather than by the system. At the end every
descendant is ended by its process id, and if this process is killed outright the test driver
(ctest) finds them all as its descendants too.
"""

import contextlib
import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time

PR_SET_CHILD_SUBREAPER = 36


class DesktopError(RuntimeError):
    pass


def become_subreaper(adopt=True):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1 if adopt else 0, 0, 0, 0) != 0:
        raise DesktopError("cannot change the adoption of orphaned descendants: errno %d" % ctypes.get_errno())


@contextlib.contextmanager
def adopting_nothing():
    """While inside, a daemon that detaches from a program started here (a server that outlives
    the test) is not adopted by this process, so that the end of the desktop leaves it running.
    Start nothing else meanwhile."""
    become_subreaper(False)
    try:
        yield
    finally:
        become_subreaper(True)


def _parent_of(pid):
    try:
        with open("/proc/%d/stat" % pid, "rb") as stat:
            text = stat.read()
    except OSError:
        return None
    # The command name may hold blanks and parentheses: the fields follow the last ')'.
    fields = text[text.rindex(b")") + 2:].split()
    return int(fields[1])


def _state_of(pid):
    try:
        with open("/proc/%d/stat" % pid, "rb") as stat:
            text = stat.read()
    except OSError:
        return None
    return text[text.rindex(b")") + 2:].split()[0].decode()


def descendants(root=None):
    """Process ids of every living descendant of `root` (this process by default)."""
    root = os.getpid() if root is None else root
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            parent = _parent_of(int(entry))
            if parent is not None:
                children.setdefault(parent, []).append(int(entry))
    found = []
    pending = [root]
    while pending:
        for child in children.get(pending.pop(), []):
            found.append(child)
            pending.append(child)
    return [pid for pid in found if _state_of(pid) not in (None, "Z", "X")]


def reap_children():
    """Collects the exit status of every child that has ended, adopted ones included."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def is_running(pid):
    reap_children()
    return _state_of(pid) not in (None, "Z", "X")


def end_descendants(grace_seconds=3.0):
    """Ends every descendant of this process: SIGTERM first, SIGKILL for those still there."""
    for signal_number in (signal.SIGTERM, signal.SIGKILL):
        pids = descendants()
        if not pids:
            break
        for pid in pids:
            try:
                os.kill(pid, signal_number)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + grace_seconds
        while time.monotonic() < deadline:
            reap_children()
            if not any(pid in pids for pid in descendants()):
                break
            time.sleep(0.05)
    reap_children()


def _read_line_from(fd, timeout, what):
    """Reads one line that a starting program writes to the pipe `fd`, within `timeout`."""
    import select

    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
            raise DesktopError("%s did not start within %.0f seconds" % (what, timeout))
        chunk = os.read(fd, 4096)
        if not chunk:
            raise DesktopError("%s ended while starting" % what)
        data += chunk
    return data.decode().strip()


class Desktop:
    """One private desktop. Use as a context manager; `env` is the environment for programs on it."""

    def __init__(self, width=1280, height=800, window_manager=True, log_dir=None):
        self.width = width
        self.height = height
        self.window_manager = window_manager
        self._own_dir = tempfile.mkdtemp(prefix="orvalima-desktop-")
        self.log_dir = log_dir or self._own_dir
        self.display = None
        self.env = None
        self._logs = []

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def _log(self, name):
        log = open(os.path.join(self.log_dir, name + ".log"), "wb")
        self._logs.append(log)
        return log

    def _start(self):
        become_subreaper()
        runtime = os.path.join(self._own_dir, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ)
        # Nothing of the caller's desktop: the programs only see the private one.
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "XAUTHORITY"):
            env.pop(name, None)
        env["XDG_RUNTIME_DIR"] = runtime
        env["HOME"] = os.path.join(self._own_dir, "home")
        os.mkdir(env["HOME"])
        env["NO_AT_BRIDGE"] = "0"

        # The X server picks a free display itself and tells its number through a pipe.
        read_end, write_end = os.pipe()
        subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (self.width, self.height),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=self._log("xvfb"), stderr=subprocess.STDOUT,
            env=env, start_new_session=True)
        os.close(write_end)
        try:
            self.display = ":" + _read_line_from(read_end, 30, "the X server (Xvfb)")
        finally:
            os.close(read_end)
        env["DISPLAY"] = self.display

        # The session bus, which also starts the accessibility bus when it is first asked for it.
        read_end, write_end = os.pipe()
        subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=%d" % write_end],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=self._log("dbus"), stderr=subprocess.STDOUT,
            env=env, start_new_session=True)
        os.close(write_end)
        try:
            env["DBUS_SESSION_BUS_ADDRESS"] = _read_line_from(read_end, 30, "the session bus (dbus-daemon)")
        finally:
            os.close(read_end)

        subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"],
            stdin=subprocess.DEVNULL, stdout=self._log("at-spi"), stderr=subprocess.STDOUT, env=env,
            start_new_session=True)
        self.env = env
        self._wait_for_bus_name("org.a11y.Bus", 30)

        if self.window_manager:
            subprocess.Popen(
                ["openbox", "--sm-disable"], stdin=subprocess.DEVNULL, stdout=self._log("openbox"),
                stderr=subprocess.STDOUT, env=env, start_new_session=True)
            self._wait_for_window_manager(30)

        # This process reads the accessibility tree of the same desktop.
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[name] = env[name]

    def _wait_for_bus_name(self, name, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            answer = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                env=self.env, capture_output=True, text=True)
            if "boolean true" in answer.stdout:
                return
            time.sleep(0.1)
        raise DesktopError("the accessibility bus (%s) did not appear within %d seconds" % (name, timeout))

    def _wait_for_window_manager(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            answer = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                    capture_output=True, text=True)
            if "window id" in answer.stdout:
                return
            time.sleep(0.1)
        raise DesktopError("the window manager (openbox) did not start within %d seconds" % timeout)

    def program_env(self, extra=None):
        """Environment for a program of this desktop, with Qt's accessibility bridge on."""
        env = dict(self.env)
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["QT_ACCESSIBILITY"] = "1"
        env["QT_QPA_PLATFORM"] = "xcb"
        env.pop("QT_QPA_PLATFORMTHEME", None)
        if extra:
            env.update(extra)
        return env

    def screenshot(self, path):
        """Saves the whole screen as a PNG picture."""
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        end_descendants()
        for log in self._logs:
            log.close()
        self._logs = []
        shutil.rmtree(self._own_dir, ignore_errors=True)
