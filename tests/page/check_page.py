#!/usr/bin/env python3
"""A report page (--html) held to its summary (--summary-json), as Chromium rendered it.

Usage: check_page.py PAGE DOM SUMMARY [--captions A,B] [--figures N] [--drawings N]

PAGE is the file as written, DOM what `chromium --headless --dump-dom` made of it. The file must be
self-contained: no script, nothing fetched (no src or href), a policy that forbids fetching. Every
figure the rendered page shows from the summary (data-json="a.0.b") must say what the summary says
there; at least N of them; the captions named must be there, each over a drawing."""
import argparse
import json
import math
import re
import sys
from html.parser import HTMLParser


class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.figures = []  # (path, text)
        self.captions = []
        self.drawings = 0
        self.tags = set()
        self.fetching = []
        self._open = []  # [path or caption marker, text]

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags.add(tag)
        for name in ("src", "href"):
            if name in a:
                self.fetching.append(f"<{tag} {name}={a[name]!r}>")
        if tag == "svg":
            self.drawings += 1
        if tag == "span" and "data-json" in a:
            self._open.append(["figure", a["data-json"], ""])
        elif tag == "figcaption":
            self._open.append(["caption", None, ""])

    def handle_data(self, data):
        for o in self._open:
            o[2] += data

    def handle_endtag(self, tag):
        if tag in ("span", "figcaption") and self._open:
            kind, path, text = self._open.pop()
            (self.figures.append((path, text)) if kind == "figure" else self.captions.append(text))


def at(summary, path):
    here = summary
    for key in path.split("."):
        if isinstance(here, list) and key.isdigit() and int(key) < len(here):
            here = here[int(key)]
        elif isinstance(here, dict) and key in here:
            here = here[key]
        else:
            return KeyError
    return here


# The figures a summary leaves out where it has none to give (no replies, a gap's p99).
OPTIONAL = {"p50", "p90", "p99", "max", "mean", "min"}


def same(path, value, text):
    if value is KeyError:
        return path.rsplit(".", 1)[-1] in OPTIONAL and text == "none"
    if value is None:
        return text == "none"
    if isinstance(value, bool):
        return text == ("yes" if value else "no")
    if isinstance(value, (int, float)):
        try:
            return math.isclose(float(text), value, rel_tol=0, abs_tol=0)
        except ValueError:
            return False
    return text == value


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("page")
    ap.add_argument("dom")
    ap.add_argument("summary")
    ap.add_argument("--captions", default="")
    ap.add_argument("--figures", type=int, default=1)
    ap.add_argument("--drawings", type=int, default=0)
    o = ap.parse_args()
    problems = []
    raw = open(o.page, encoding="utf-8").read()
    if re.search(r"<script", raw, re.I):
        problems.append("the page holds a script")
    if "Content-Security-Policy" not in raw or "default-src 'none'" not in raw:
        problems.append("the page has no policy against fetching")
    written = Page()
    written.feed(raw)
    problems += [f"the page fetches: {f}" for f in written.fetching]

    summary = json.load(open(o.summary, encoding="utf-8"))
    rendered = Page()
    rendered.feed(open(o.dom, encoding="utf-8").read())
    if len(rendered.figures) < o.figures:
        problems.append(f"{len(rendered.figures)} figures from the summary, not {o.figures} or more")
    for path, text in rendered.figures:
        if not same(path, at(summary, path), text):
            problems.append(f"{path}: the page shows {text!r}, the summary holds {at(summary, path)!r}")
    for caption in filter(None, o.captions.split(",")):
        if caption not in rendered.captions:
            problems.append(f"no drawing captioned {caption!r} (there are {rendered.captions})")
    if rendered.drawings < o.drawings:
        problems.append(f"{rendered.drawings} drawings, not {o.drawings} or more")
    for p in problems:
        print(f"{o.page}: {p}")
    if not problems:
        print(f"{o.page}: {len(rendered.figures)} figures as the summary has them, {rendered.drawings} drawings")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
