"""What the Python rigs (the chaos soak, the virtual machine's rig) share: the one pattern for Qt's
warnings, the UUCP lock file of a device, and where to click in the window."""

import re
from pathlib import Path

HERE = Path(__file__).resolve().parent

# Qt's own complaints on standard error, which no clean run prints.
QT_WARNING = re.compile(r"^(QObject|QSocketNotifier|QTimer|QWidget|QThread|QCoreApplication|qt\.|Qt )|Warning:|WARNING")


def qt_warnings(text):
    """The lines of text that are Qt's warnings."""
    return [line for line in text.splitlines() if QT_WARNING.search(line)]


def lock_file(device, folder="/run/lock"):
    """The UUCP lock file of a device: LCK.. and its path below /dev with '/' as '_'."""
    return f"{folder}/LCK.." + device.removeprefix("/dev/").replace("/", "_")


def lock_files_of(pid, folder="/run/lock"):
    """The lock files, on any port, that name process pid."""
    held = []
    for f in Path(folder).glob("LCK..*"):
        try:
            holder = f.read_text().strip()
        except OSError:
            continue
        if holder == str(pid):
            held.append(str(f))
    return held


def window_points():
    """Where to click in the window: name -> (x, y)."""
    points = {}
    for line in (HERE.parent / "x11" / "window-points").read_text().splitlines():
        if line and not line.startswith("#"):
            name, x, y = line.split()
            points[name] = (int(x), int(y))
    return points
