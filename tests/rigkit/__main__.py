"""The rigs' shared rules for shell scripts:

    python3 -m rigkit qt-warnings FILE   prints Qt's warnings in FILE; exit 1 when there are any
    python3 -m rigkit lock-file DEVICE   prints the UUCP lock file of DEVICE
"""

import sys

from . import lock_file, qt_warnings


def main(argv):
    if len(argv) == 2 and argv[0] == "qt-warnings":
        with open(argv[1], errors="replace") as f:
            found = qt_warnings(f.read())
        for line in found:
            print(line)
        return 1 if found else 0
    if len(argv) == 2 and argv[0] == "lock-file":
        print(lock_file(argv[1]))
        return 0
    print(__doc__, file=sys.stderr)
    return 64


sys.exit(main(sys.argv[1:]))
