#!/usr/bin/python3
"""Drives the station through the desktop's accessibility interface (AT-SPI), as a hospital's
qualification script or a screen reader does: every control is found by its accessible name and
pressed through its action, every text read through the text interfaces.

Run through run.sh, which provides the session bus (dbus-run-session) and checks the packages:
    bash tests/atspi/run.sh build

What it does, on a temporary copy of demo/ with the simulated MCA on its COM1:
  1. the operator button ("Zadání uživatele") is pressed; in the operator window ("Uživatel")
     the second operator is chosen and confirmed; the operator field shows the name;
  2. the kit button ("Měření kitu") is pressed and the kit list ("Seznam kitů") is read;
  3. with a sample kit (when build/demo-kits exists) a purity test is run: the kit list's
     "Start", the measuring panel's "Start", the background and sample-time dialogs confirmed,
     the question window's texts read and answered, the result window's texts read;
  4. the exit button is pressed, the exit dialog's texts read, "Návrat do Windows" ends the program.
Exit code 0: all done; 1: a step failed (the message says which); 77: skipped.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77


def skip(why):
    print("SKIP: " + why, file=sys.stderr)
    sys.exit(SKIP)


try:
    import pyatspi
except ImportError:
    skip("pyatspi is not available (package python3-pyatspi)")


class StepFailed(Exception):
    pass


def log(text):
    print(text, flush=True)


def wait_for(what, probe, timeout=20.0, interval=0.2):
    """Calls probe() until it returns something true; fails the step after `timeout` s."""
    end = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < end:
        try:
            found = probe()
            if found:
                return found
        except Exception as e:  # the tree changes under us while windows open and close
            last_error = e
        time.sleep(interval)
    raise StepFailed("not found within %.0f s: %s%s" % (timeout, what,
                     " (%s)" % last_error if last_error else ""))


def walk(acc, depth=0):
    """Every showing accessible below `acc` (lists and tables are not entered: their cells are
    data, not controls)."""
    if acc is None or depth > 40:
        return
    yield acc
    role = acc.getRole()
    if role in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LIST):
        return
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is None:
            continue
        try:
            if not child.getState().contains(pyatspi.STATE_SHOWING):
                continue
        except Exception:
            continue
        yield from walk(child, depth + 1)


def find(app, name, roles=None):
    for acc in walk(app):
        if acc.name == name and (roles is None or acc.getRole() in roles):
            return acc
    return None


BUTTONS = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON)
WINDOWS = (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW)


def press(app, name, timeout=20.0):
    """Finds the enabled button called `name` and presses it through its action."""
    def probe():
        b = find(app, name, BUTTONS)
        if b is not None and b.getState().contains(pyatspi.STATE_ENABLED):
            return b
        return None
    button = wait_for("button '%s'" % name, probe, timeout)
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in ("press", "click"):
            action.doAction(i)
            break
    else:
        action.doAction(0)
    log("pressed '%s'" % name)


def texts_of(acc):
    """Names of the labels and the text contents below `acc`, in tree order."""
    out = []
    for a in walk(acc):
        role = a.getRole()
        if role in (pyatspi.ROLE_LABEL, pyatspi.ROLE_TEXT, pyatspi.ROLE_STATIC,
                    pyatspi.ROLE_PARAGRAPH):
            t = ""
            try:
                ti = a.queryText()
                t = ti.getText(0, ti.characterCount)
            except NotImplementedError:
                pass
            out.append(t or a.name)
    return [t for t in out if t]


def window(app, name, timeout=20.0):
    return wait_for("window '%s'" % name, lambda: find(app, name, WINDOWS), timeout)


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        try:
            if a is not None and a.get_process_id() == pid:
                return a
        except Exception:
            continue
    return None


def start_bus():
    """The AT-SPI bus on this session bus; returns its launcher."""
    launcher = os.environ.get("TESSALY_ATSPI_LAUNCHER", "/usr/libexec/at-spi-bus-launcher")
    proc = subprocess.Popen([launcher, "--launch-immediately"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check = ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"]
    end = time.monotonic() + 10
    while time.monotonic() < end:
        if subprocess.run(check, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            return proc
        if proc.poll() is not None:
            break
        time.sleep(0.2)
    proc.kill()
    skip("the AT-SPI bus could not be started on this session bus")


def start_xvfb():
    """A private X server on a free display number; returns (process, display)."""
    import random
    for number in random.sample(range(100, 600), 20):
        if os.path.exists("/tmp/.X%d-lock" % number):
            continue
        proc = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        socket = "/tmp/.X11-unix/X%d" % number
        end = time.monotonic() + 10
        while time.monotonic() < end and proc.poll() is None and not os.path.exists(socket):
            time.sleep(0.1)
        time.sleep(0.2)
        if proc.poll() is None and os.path.exists(socket):
            return proc, ":%d" % number
        stop(proc)  # the number was taken meanwhile: another one
    skip("Xvfb did not start")


def stop(proc):
    if proc is not None and proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def choose_operator(app):
    press(app, "Zadání uživatele")
    dialog = window(app, "Uživatel")
    # On Linux a combo box's name is its current text; the operator window holds one.
    combo = wait_for("the operator combo box",
                     lambda: next((a for a in walk(dialog)
                                   if a.getRole() == pyatspi.ROLE_COMBO_BOX), None))
    lst = next((combo.getChildAtIndex(i) for i in range(combo.childCount)
                if combo.getChildAtIndex(i).getRole() == pyatspi.ROLE_LIST), None)
    if lst is None:
        raise StepFailed("the operator combo box has no list of names")
    names = [lst.getChildAtIndex(i).name for i in range(lst.childCount)]
    log("operators offered: %s (shown: '%s')" % (names, combo.name))
    if len(names) < 2:
        raise StepFailed("fewer than two operators offered: %s" % names)
    chosen = names[1]
    # The second name is chosen as a touch would choose it: the combo box's list opened by its
    # action, a click on the name. (A click can come before the list is drawn: it is repeated
    # until the name shows.)
    action = combo.queryAction()
    opening = [i for i in range(action.nActions) if action.getName(i).lower() in ("showmenu", "press")]
    for attempt in range(5):
        if not lst.getState().contains(pyatspi.STATE_SHOWING):
            action.doAction(opening[0] if opening else 0)
        item = wait_for("the list of names shown", lambda: lst.getChildAtIndex(1)
                        if lst.getState().contains(pyatspi.STATE_SHOWING) else None, timeout=3)
        time.sleep(0.3)
        x, y, w, h = item.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        pyatspi.Registry.generateMouseEvent(x + w // 2, y + h // 2, "b1c")
        try:
            wait_for("operator '%s' chosen" % chosen, lambda: combo.name == chosen, timeout=2)
            break
        except StepFailed:
            if attempt == 4:
                raise
    press(dialog, "Ok")
    wait_for("operator field showing '%s'" % chosen, lambda: _field_text(app, "Uživatel") == chosen)
    log("operator now: %s" % chosen)


def _field_text(app, name):
    f = find(app, name, (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY))
    if f is None:
        return None
    t = f.queryText()
    return t.getText(0, t.characterCount)


def open_kit_list(app):
    press(app, "Měření kitu")
    table = wait_for("table 'Seznam kitů'", lambda: find(app, "Seznam kitů", (pyatspi.ROLE_TABLE,)))
    t = table.queryTable()
    kits = []
    for row in range(t.nRows):
        cells = [t.getAccessibleAt(row, c) for c in range(t.nColumns)]
        kits.append(" | ".join((c.name if c is not None else "") for c in cells))
    log("kit list: %d rows%s" % (t.nRows, "".join("\n  " + k for k in kits)))
    return table, t.nRows


def showing_dialogs(app):
    out = []
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        if w is not None and w.getRole() == pyatspi.ROLE_DIALOG \
                and w.getState().contains(pyatspi.STATE_SHOWING):
            out.append(w)
    return out


def gone(acc):
    try:
        return not acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return True


def touch_kit(table, row):
    """Clicks the centre of the place the kit list reports for the name cell of `row`, as a
    qualification script that trusts the reported places does; returns the kit's name."""
    t = table.queryTable()
    cell = t.getAccessibleAt(row, 1)
    x, y, w, h = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(x + w // 2, y + h // 2, "b1c")
    log("touched '%s' where it is reported: %d,%d %dx%d" % (cell.name, x, y, w, h))
    return cell.name


def run_purity_test(app, table, rows):
    """The last kit of the list, chosen by a click where its row is reported, through a whole
    test: every dialog on the way is answered by its named buttons and its texts are read;
    returns the result window's texts."""
    name = touch_kit(table, rows - 1)
    time.sleep(0.5)
    press(app, "Start")
    panel = wait_for(
        "the measuring panel", lambda: find(app, "Měření kitu", (pyatspi.ROLE_FILLER, pyatspi.ROLE_PANEL)))
    # The measuring panel names the kit that was touched, not another row's.
    wait_for("the measuring panel naming kit '%s'" % name,
             lambda: any(t.strip() == name.strip() for t in texts_of(panel)), timeout=5)
    press(panel, "Start")
    seen_question = False
    end = time.monotonic() + 180
    while time.monotonic() < end:
        for dialog in showing_dialogs(app):
            texts = texts_of(dialog)
            if find(dialog, "START", BUTTONS) is not None:
                log("question window '%s': %s" % (dialog.name, texts))
                seen_question = True
                press(dialog, "START")
            elif any("VYHOVUJE" in t for t in texts):
                log("result window '%s': %s" % (dialog.name, texts))
                if not seen_question:
                    raise StepFailed("a result window came without the sample question")
                press(dialog, "Ok")
                wait_for("the result window closed", lambda: gone(dialog))
                return texts
            elif dialog.name in ("Měření pozadí", "Měření vzorku") and find(dialog, "Start", BUTTONS):
                log("dialog '%s': %s" % (dialog.name, texts))
                press(dialog, "Start")
            else:
                continue  # an acquisition window: it closes by itself
            wait_for("dialog '%s' closed" % dialog.name, lambda: gone(dialog))
        time.sleep(0.3)
    raise StepFailed("no result window within 180 s")


def exit_program(app, proc):
    press(app, "Ukončení práce s programem")
    question = window(app, "Ukončení programu")
    texts = texts_of(question)
    log("question window: %s" % texts)
    if not any("ukončit program" in t for t in texts):
        raise StepFailed("the exit question's text is not readable: %s" % texts)
    press(question, "Návrat do Windows")
    try:
        proc.wait(15)
    except subprocess.TimeoutExpired:
        raise StepFailed("the program did not end after 'Návrat do Windows'")
    log("program ended with code %d" % proc.returncode)
    if proc.returncode != 0:
        raise StepFailed("the program ended with code %d" % proc.returncode)


def main():
    if len(sys.argv) != 3:
        print("usage: drive_station.py BUILD_DIR DEMO_DIR", file=sys.stderr)
        return 2
    build, demo = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        skip("no session bus (run through tests/atspi/run.sh)")

    xvfb = bus = sim = station = None
    folder = tempfile.mkdtemp(prefix="tessaly-atspi-")
    try:
        xvfb, display = start_xvfb()
        os.environ["DISPLAY"] = display
        bus = start_bus()

        for name in os.listdir(demo):
            shutil.copy(os.path.join(demo, name), folder)
        kits = os.path.join(build, "demo-kits")
        if os.access(kits, os.X_OK):
            subprocess.run([kits, folder], check=False, stdout=subprocess.DEVNULL)
        sim = subprocess.Popen([os.path.join(build, "mca-sim"), folder, "--speed", "20"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the simulator's COM1", lambda: os.path.islink(os.path.join(folder, "COM1")), 10)

        app = None
        for attempt in range(3):
            env = dict(os.environ, QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                       QT_QPA_PLATFORM="xcb")
            station = subprocess.Popen([os.path.join(build, "tessaly"), "--data-dir", folder],
                                       env=env)
            app = wait_for("the station on the AT-SPI bus",
                           lambda: find_app(station.pid) or station.poll() is not None, 30)
            if app is not True:
                break
            # The station could not reach the X server (a busy machine can lose a fresh
            # Xvfb): a new X server, and the station again.
            log("the station ended at start (code %s): new X server" % station.returncode)
            stop(xvfb)
            xvfb, display = start_xvfb()
            os.environ["DISPLAY"] = display
        if app is True:
            raise StepFailed("the station could not be started on an X server")
        log("station found on the AT-SPI bus: '%s'" % app.name)
        wait_for("the main window", lambda: find(app, "Zadání uživatele", BUTTONS), 30)
        # The splash window stays on top for its few seconds; an operator waits for it too.
        wait_for("the splash window closed", lambda: not any(
            app.getChildAtIndex(i).name == "Tessaly"
            and app.getChildAtIndex(i).getState().contains(pyatspi.STATE_SHOWING)
            for i in range(app.childCount)), 20)

        choose_operator(app)
        table, rows = open_kit_list(app)
        if rows:
            run_purity_test(app, table, rows)
        else:
            log("no kits (build/demo-kits missing): the purity test is left out")
        exit_program(app, station)
        log("AT-SPI: all steps passed")
        return 0
    except StepFailed as e:
        print("FAILED: %s" % e, file=sys.stderr)
        return 1
    finally:
        stop(station)
        stop(sim)
        stop(bus)
        stop(xvfb)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
