"""Uses the program as a keyboard and screen-reader user would: through the
accessibility tree (AT-SPI) and key presses only, on a simulated machine.

Controls are found by role and name, never by position; keys go through the
accessibility registry to the X server like a person's. Run by tests/atspi/run,
which provides the X display, the window manager and the private session bus.

    python3 driver.py BUILD_DIR [--dump DIR]
"""

import json
import os
import subprocess
import sys
import tempfile
import time
import traceback

import pyatspi

PASSWORD = "kbd-Pass1"
NEW_PASSWORD = "kbd-Pass2"
WAIT = 20  # seconds for anything the program does after a key press

# Controls a person acts on: each must have a name.
INTERACTIVE = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_PASSWORD_TEXT,
    pyatspi.ROLE_TEXT,
    pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_SLIDER,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_SPIN_BUTTON,
}

KEYS = {
    "Return": 0xFF0D,
    "KP_Enter": 0xFF8D,
    "Tab": 0xFF09,
    "Escape": 0xFF1B,
    "space": 0x20,
    "Right": 0xFF53,
    "Page_Up": 0xFF55,
}


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe, timeout=WAIT):
    """Polls `probe` until it gives something true; the program answers keys
    asynchronously, through the X server and two buses."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.05)


def press(key):
    pyatspi.Registry.generateKeyboardEvent(KEYS[key], None, pyatspi.KEY_SYM)


def type_text(text):
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)


def states(node):
    return node.getState()


def has(node, state):
    try:
        return states(node).contains(state)
    except Exception:  # the control went away meanwhile
        return False


def children(node):
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return []


def walk(node):
    yield node
    for child in children(node):
        if child is not None:
            yield from walk(child)


def showing(node):
    return has(node, pyatspi.STATE_SHOWING)


def find(window, role, name=None):
    for node in walk(window):
        if node.getRole() == role and showing(node) and (name is None or node.name == name):
            return node
    return None


def find_all(window, role):
    return [n for n in walk(window) if n.getRole() == role and showing(n)]


def dump(window):
    """The tree as a screen reader sees it: role, name, description, states."""
    lines = []

    def visit(node, depth):
        if not showing(node) and depth > 0:
            return
        flags = [
            pyatspi.stateToString(s)
            for s in (pyatspi.STATE_FOCUSABLE, pyatspi.STATE_FOCUSED, pyatspi.STATE_ENABLED)
            if has(node, s)
        ]
        line = "%s%s %s" % ("  " * depth, node.getRoleName(), json.dumps(node.name, ensure_ascii=False))
        if node.description:
            line += " description=" + json.dumps(node.description, ensure_ascii=False)
        if flags:
            line += " [" + " ".join(flags) + "]"
        lines.append(line)
        for child in children(node):
            visit(child, depth + 1)

    visit(window, 0)
    return "\n".join(lines) + "\n"


class Machine:
    """A simulated machine with one mode-7 drive (secure E:, public F:)."""

    def __init__(self, build, root):
        self.build = build
        self.dir = os.path.join(root, "machine")
        self.env = dict(os.environ, SVA_SIM=self.dir, SVA_SIM_TIMESCALE="0")
        self.svasim("init", self.dir)
        self.svasim("add-drive", self.dir, "--serial", "KBD00001", "--mode", "7",
                    "--capacity", "256M", "--letters", "E,F")

    def svasim(self, *args):
        subprocess.run([os.path.join(self.build, "tools/svasim/svasim"), *args],
                       env=self.env, check=True, stdout=subprocess.DEVNULL)

    def sva(self, *args, stdin=None, check_rc=True):
        done = subprocess.run([os.path.join(self.build, "tools/sva/sva"), *args],
                              env=self.env, input=stdin, text=True, capture_output=True)
        if check_rc:
            check(done.returncode == 0, "sva %s: %s" % (" ".join(args), done.stderr.strip()))
        return done

    def status(self):
        return json.loads(self.sva("status", "E", "--json").stdout)["state"]

    def lock_with(self, password):
        self.sva("--password-stdin", "set-password", "E", "--hint", "first",
                 stdin="%s\n%s\n" % (password, password))
        self.sva("--password-stdin", "logout", "E", stdin=password + "\n")


class Program:
    """The program on the machine, and its windows as the accessibility tree shows them."""

    def __init__(self, machine):
        env = dict(machine.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   LANG="en_US.UTF-8", LC_ALL="en_US.UTF-8", LANGUAGE="")
        self.process = subprocess.Popen([os.path.join(machine.build, "app/strongbox")], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.app = wait_for("the program in the accessibility tree", self._app)

    def _app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
            except Exception:
                continue
        return None

    def active(self):
        for window in children(self.app):
            if has(window, pyatspi.STATE_ACTIVE):
                return window
        return None

    def window(self, name, description=None, focused=None):
        """Waits for the active window of this name (and description), with the focus on
        a control of that name when asked: only then do keys reach what they mean to."""

        def probe():
            window = self.active()
            if window is None or window.name != name:
                return None
            if description is not None and description not in (window.description or ""):
                return None
            if focused is not None:
                focus = self.focus(window)
                if focus is None or focus.name != focused:
                    return None
            return window

        what = "window %r" % name
        if description:
            what += " saying %r" % description
        if focused:
            what += " with %r focused" % focused
        return wait_for(what, probe)

    @staticmethod
    def focus(window):
        for node in walk(window):
            if has(node, pyatspi.STATE_FOCUSED) and node is not window:
                return node
        return None

    def tab_to(self, window, name, limit=12):
        """Tabs through the window until the control `name` has the focus."""
        def where():
            focus = self.focus(window)
            return (focus.getRoleName(), focus.name) if focus is not None else None

        for _ in range(limit):
            here = where()
            if here is not None and here[1] == name:
                return
            press("Tab")
            wait_for("the focus to leave %r" % (here,), lambda: where() != here, 5)
        raise Failure("Tab never reaches %r" % name)

    def ended(self):
        try:
            return self.process.wait(WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure("the program did not end")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def assert_all_named(window):
    check(window.name, "a window without a name:\n" + dump(window))
    nameless = [n for n in walk(window) if n.getRole() in INTERACTIVE and showing(n) and not n.name]
    check(not nameless, "nameless controls in %r:\n%s" % (window.name, dump(window)))


def lock_state(window):
    image = find(window, pyatspi.ROLE_IMAGE)
    check(image is not None, "no lock picture in the tree:\n" + dump(window))
    return image.name


def answer_message(program, text, key="Return"):
    message = program.window("Strongbox", description=text, focused="OK")
    assert_all_named(message)
    press(key)
    wait_for("the message to close", lambda: program.active() != message)


def settings_action(program, action, key="Return", focused="Enter Password"):
    """From the main window, its control `focused` having the focus, into the settings
    window (by `key` on its button), and there the button `action` pressed with Return."""
    main = program.window("Strongbox", focused=focused)
    program.tab_to(main, "Setting")
    press(key)
    settings = program.window("Setting")
    assert_all_named(settings)
    program.tab_to(settings, action)
    press("Return")


# ---- the cases ----

def test_login_and_logout_by_keys(build, root, dumps):
    machine = Machine(build, root)
    machine.lock_with(PASSWORD)
    program = Program(machine)
    try:
        main = program.window("Strongbox", focused="Enter Password")
        assert_all_named(main)
        check(lock_state(main) == "locked", "locked drive shown as " + lock_state(main))
        if dumps:
            with open(os.path.join(dumps, "atspi-main-before.txt"), "w") as f:
                f.write(dump(main))

        type_text(PASSWORD)
        press("Return")
        answer_message(program, "Login Successfully!")
        main = program.window("Strongbox", focused="Enter Password")
        check(lock_state(main) == "open", "open drive shown as " + lock_state(main))
        check(machine.status() == "open", "after login the drive is " + machine.status())
        if dumps:
            with open(os.path.join(dumps, "atspi-main-after.txt"), "w") as f:
                f.write(dump(main))

        # Out again with the keypad's Enter, and the message closed with Space.
        type_text(PASSWORD)
        press("KP_Enter")
        answer_message(program, "Logout Successfully!", key="space")
        main = program.window("Strongbox", focused="Enter Password")
        check(lock_state(main) == "locked", "after logout shown as " + lock_state(main))
        check(machine.status() == "locked", "after logout the drive is " + machine.status())

        press("Escape")
        check(program.ended() == 0, "Escape did not end the program cleanly")
    finally:
        program.stop()


def test_wrong_password_by_keys_counts_an_attempt(build, root, dumps):
    machine = Machine(build, root)
    machine.lock_with(PASSWORD)
    program = Program(machine)
    try:
        program.window("Strongbox", focused="Enter Password")
        press("Return")  # nothing typed: the program asks for the password
        answer_message(program, "Please enter password!")
        type_text("not-it")
        press("Return")
        message = program.window("Strongbox", description="Password error", focused="OK")
        press("Return")
        wait_for("the message to close", lambda: program.active() != message)
        status = json.loads(machine.sva("status", "E", "--json").stdout)
        check(status["state"] == "locked" and status["attempts"] == 1,
              "after one wrong password: %r" % status)
    finally:
        program.stop()


def test_settings_windows_by_keys(build, root, dumps):
    """Change the password, resize, read the hint, disable the password and set a new
    one on the first-run window: every window by keys, every window named."""
    machine = Machine(build, root)
    machine.lock_with(PASSWORD)
    program = Program(machine)
    try:
        # Change password: the settings window opens on it.
        settings_action(program, "Change Password", key="space")
        change = program.window("Change Password", focused="Old Password")
        assert_all_named(change)
        fields = [f.name for f in find_all(change, pyatspi.ROLE_PASSWORD_TEXT)]
        check(fields == ["Old Password", "New Password", "Retype Password"],
              "password fields named %r" % fields)
        type_text(PASSWORD)
        press("Tab")
        program.window("Change Password", focused="New Password")
        type_text(NEW_PASSWORD)
        press("Tab")
        program.window("Change Password", focused="Retype Password")
        type_text(NEW_PASSWORD)
        press("Tab")
        program.window("Change Password", focused="Hint")
        type_text("second")
        press("Return")
        answer_message(program, "Change password successfully!")
        check(machine.sva("hint", "E").stdout.strip() == "second", "hint not changed")

        # Hint, read from the main window.
        main = program.window("Strongbox", focused="Enter Password")
        program.tab_to(main, "Hint")
        press("space")
        answer_message(program, "second", key="Escape")

        # Resize: the slider by arrow keys, then the password and Return.
        before = json.loads(machine.sva("info", "E", "--json").stdout)
        settings_action(program, "Configure Size", focused="Hint")
        answer_message(program, "All data will be destroyed")
        size = program.window("Configure Size", focused="Secure")
        assert_all_named(size)
        slider = find(size, pyatspi.ROLE_SLIDER, "Secure")
        start = slider.description
        check(start.endswith("(MB)"), "slider value without unit: %r" % start)
        for _ in range(3):
            press("Page_Up")
        wait_for("the slider to move", lambda: slider.description != start)
        chosen = int(slider.description[: -len("(MB)")])
        press("Tab")
        program.window("Configure Size", focused="Enter Password")
        type_text(NEW_PASSWORD)
        press("Return")
        answer_message(program, "Configure size successfully!")
        secure = json.loads(machine.sva("info", "E", "--json").stdout)["secureSize"]["mib"]
        check(secure != before["secureSize"]["mib"], "the drive's division did not change")
        check(secure == chosen, "the slider said %d MB, the drive has %s" % (chosen, secure))

        # Disable the password through the password window.
        settings_action(program, "Disable Password")
        answer_message(program, "secure data will be not protected")
        ask = program.window("Enter Password", focused="Enter Password")
        assert_all_named(ask)
        type_text(NEW_PASSWORD)
        press("Return")
        answer_message(program, "Disable password successfully!")
        check(machine.status() == "no password", "after disabling: " + machine.status())

        # The first-run window of a drive without password: Return sets one.
        first = program.window("Setting", focused="Set Password")
        assert_all_named(first)
        press("Return")
        new = program.window("Set Password", focused="New Password")
        assert_all_named(new)
        type_text(PASSWORD)
        press("Tab")
        type_text(PASSWORD)
        press("Return")
        answer_message(program, "Set new password successfully!")
        # A new password leaves the drive open; the password typed is the one it takes.
        check(machine.status() == "open", "after setting a password: " + machine.status())
        machine.sva("--password-stdin", "logout", "E", stdin=PASSWORD + "\n")
        check(machine.status() == "locked", "the password set does not lock the drive")
    finally:
        program.stop()


def main():
    build = os.path.abspath(sys.argv[1])
    dumps = None
    if "--dump" in sys.argv:
        dumps = os.path.abspath(sys.argv[sys.argv.index("--dump") + 1])
        os.makedirs(dumps, exist_ok=True)
    cases = [(name, f) for name, f in globals().items() if name.startswith("test_")]
    passed = failed = 0
    for name, case in cases:
        begin = time.monotonic()
        with tempfile.TemporaryDirectory(prefix="atspi-") as root:
            try:
                case(build, root, dumps)
                passed += 1
                print("PASS %s (%.1fs)" % (name, time.monotonic() - begin), flush=True)
            except Exception:
                failed += 1
                print("FAIL %s (%.1fs)" % (name, time.monotonic() - begin), flush=True)
                traceback.print_exc()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
