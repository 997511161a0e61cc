#!/usr/bin/python3
"""Holds each summary file given to schema/summary.schema.json; says what does not fit, exit 1.

Debian's python3 and its python3-jsonschema, whatever python3 comes first on PATH.
usage: validate.py FILE..."""

import json
import sys
from pathlib import Path

import jsonschema

SCHEMA = Path(__file__).resolve().parents[2] / "schema" / "summary.schema.json"


def lone_surrogates(value):
    """Each text in value that an escape made into something UTF-8 cannot carry."""
    if isinstance(value, str):
        try:
            value.encode("utf-8")
        except UnicodeEncodeError:
            yield value
    elif isinstance(value, dict):
        for key, item in value.items():
            yield from lone_surrogates(key)
            yield from lone_surrogates(item)
    elif isinstance(value, list):
        for item in value:
            yield from lone_surrogates(item)


def main():
    schema = json.loads(SCHEMA.read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    whole = jsonschema.Draft202012Validator(schema)
    failed = 0
    for name in sys.argv[1:]:
        # Strict UTF-8, as the schema says: a byte that is not is the summary's fault.
        try:
            summary = json.loads(Path(name).read_bytes().decode("utf-8"))
        except ValueError as e:
            print(f"{name}: not JSON in strict UTF-8: {e}")
            failed = True
            continue
        if lone := next(lone_surrogates(summary), None):
            print(f"{name}: a text holds a lone surrogate, which is no Unicode: {lone!r}")
            failed = True
            continue
        errors = list(whole.iter_errors(summary))
        if errors and isinstance(summary, dict):
            # The branch the summary means to be, for errors that say where, not just "none of them".
            kind = {"loop": "loop", "pairs": "pairs"}.get(summary.get("test"),
                                                          "echoPairs" if "pairs" in summary else "echo")
            branch = jsonschema.Draft202012Validator({"$defs": schema["$defs"], "$ref": f"#/$defs/{kind}"})
            errors = list(branch.iter_errors(summary)) or errors
        errors.sort(key=lambda e: list(map(str, e.absolute_path)))
        for e in errors[:5]:
            print(f"{name}: {'/'.join(map(str, e.absolute_path)) or '(top)'}: {e.message[:300]}")
        failed |= bool(errors)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
