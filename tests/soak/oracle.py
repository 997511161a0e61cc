"""The oracle: from the device's record alone, what the program must have judged; each run's own account
(its timings and its summary for scripts, never its words for people) is held against it."""

import collections
import csv
import io
from pathlib import Path

from common import MARGIN_S, READ_LAG_S, TIMEOUT_S, Violation


def cut_lines(writes, start):
    """The lines the program's line cutter makes of what the device wrote, from the program's open on: each
    with the time its carriage return was written, its bytes, and whether it began before the open (so that
    the open may have cut it). A pseudo-terminal takes no 7-bit setting: bytes come whole, bit 7 too."""
    lines = []
    current = bytearray()
    began = None
    for t, chunk in writes:
        for b in chunk:
            if began is None:
                began = t
            if b == 13:
                lines.append({"t": t, "text": bytes(current), "cut": began < start})
                current = bytearray()
                began = None
            else:
                current.append(b)
    return lines


def clock_offset(rows, probes):
    """Where the program's clock starts on the device's, from the probes both saw (each probe's text is its
    own): the quickest probe's way to the device counted as none."""
    cut = {text: t for t, text in probes}
    gaps = [cut[r["text"]] - r["sent"] for r in rows if r["text"] in cut]
    return min(gaps) if gaps else None


def context(rows, offset, probes, lines, at):
    """The program's probes, the device's probes and the device's lines within two seconds of a moment, in
    order, for a report."""
    near = [(r["sent"] + offset, f"program sent probe {i + 1}, {r['verdict']}") for i, r in enumerate(rows)]
    near += [(t, f"device cut {text[:24]!r}") for t, text in probes]
    near += [(ln["t"], f"device line {ln['text'][:24]!r}{' (cut by the open)' if ln['cut'] else ''}") for ln in lines]
    return [f"{t - at:+.3f} {what}" for t, what in sorted(near) if abs(t - at) < 2]


def read_timings(path):
    """The program's timings, a row a probe: its bytes and the line judged against it are as received, so
    the file is read as Latin-1, a character a byte."""
    text = Path(path).read_bytes().decode("latin-1")
    rows = []
    for n, sent, reply, _, verdict, probe, judged, *_ in list(csv.reader(io.StringIO(text, newline="")))[1:]:
        rows.append({"sent": float(sent), "reply": float(reply) if reply else None, "verdict": verdict,
                     "text": probe.encode("latin-1"), "judged": judged.encode("latin-1")})
    return rows


def check_echo_run(run, device, events):
    """Every probe judged once, each verdict the one the device's record calls for."""
    rows = read_timings(run["timings"])
    s = run["summary"]
    sent, judged, clean, mismatches, timeouts = (s["probes_sent"], s["judged"], s["clean"], s["mismatches"],
                                                 s["timeouts"])
    verdicts = collections.Counter(r["verdict"] for r in rows)
    if judged > sent:
        raise Violation(f"a probe was judged more than once: {judged} judgements of {sent} probes sent")
    # The probe out when a port went away is lost to the outage, which ends the run: never judged.
    unjudged = verdicts["unjudged"] + verdicts["outage"]
    if sent != len(rows) or judged != len(rows) - unjudged:
        raise Violation(f"summary says {sent} sent, {judged} judged; timings have {len(rows)} rows, "
                        f"{unjudged} unjudged")
    if unjudged > 1 or (unjudged == 1 and rows[-1]["verdict"] not in ("unjudged", "outage")):
        raise Violation(f"a probe other than the last went unjudged: {verdicts}")
    if (clean, mismatches, timeouts) != (verdicts["clean"], verdicts["mismatch"], verdicts["timeout"]):
        raise Violation(f"summary counts {clean}/{mismatches}/{timeouts} differ from the timings {verdicts}")
    if not rows:
        return {"probes": 0}
    probes, writes, _, marks = device.since(run["started"])
    probes = [p for p in probes if p[0] <= run["ended"]]
    offset = clock_offset(rows, probes)
    if offset is None:
        # The device saw none of it (stalled or gone all run): nothing can have come back.
        if verdicts["clean"]:
            raise Violation("probes judged clean that the device never received")
        return {"probes": len(rows)}
    cut = {text for _, text in probes}
    open_at = rows[0]["sent"] + offset
    gone = [t for t, what in marks if what == "vanished"]
    # Once the device has vanished the program holds a port that is no more: what the device writes after it
    # comes back goes to a new port, which this run never opened.
    heard_until = min(gone + [run["ended"]])
    lines = [ln for ln in cut_lines([w for w in writes if w[0] <= heard_until], open_at)
             if ln["t"] >= open_at - MARGIN_S]
    # While the device reads nothing, the program's writes back up and it sits in each one to its bound, the
    # deadline passing meanwhile: a timeout is then its verdict whatever arrived.
    stalls = []
    for t, what in marks:
        if what == "stalled":
            stalls.append([t, run["ended"]])
        elif what == "resumed" and stalls:
            stalls[-1][1] = t
    li = 0
    uncertain = 0
    for k, row in enumerate(rows):
        s = row["sent"] + offset
        nxt = rows[k + 1]["sent"] + offset if k + 1 < len(rows) else run["ended"]
        # The probe, where the device cut it whole.
        text = row["text"] if row["text"] in cut else None
        # A line done well before the probe went out was judged, or overwritten, before it.
        while li < len(lines) and lines[li]["t"] < s - READ_LAG_S:
            li += 1
        line = lines[li] if li < len(lines) else None
        v = row["verdict"]
        where = f"probe {k + 1} of the run started {run['started']:.3f} ({v})"
        events.context = lambda s=s: context(rows, offset, probes, lines, s)
        if v in ("unjudged", "outage"):
            break
        if v == "timeout":
            held = any(a - TIMEOUT_S - MARGIN_S <= s <= b + MARGIN_S for a, b in stalls)
            # Only a line done after the probe went out must have been its reply.
            line = next((ln for ln in lines[li:] if ln["t"] >= s), None)
            # The device vanishing after the line but before the deadline may take the line with it: a
            # pseudo-terminal's hang-up drops what a program held up on a busy machine had not read yet.
            vanished = line is not None and any(line["t"] <= g <= s + TIMEOUT_S for g in gone)
            if vanished:
                uncertain += 1
            if line and line["t"] < s + TIMEOUT_S - READ_LAG_S and not line["cut"] and not held and not vanished:
                raise Violation(f"{where}: a line {line['text'][:60]!r} came {line['t'] - s:.3f} s after the "
                                f"probe, yet the probe timed out")
            continue
        if line is None or line["t"] > s + TIMEOUT_S + MARGIN_S:
            late = f"{line['t'] - s:.3f} s" if line else "never"
            raise Violation(f"{where}: judged by a reply, but the device's next line came {late} after it")
        # Lines that reach the program in one read are delivered together, and the last one is the reply it
        # judges (the earlier ones are overwritten): any line before the judgement (the next probe) may be it.
        batch = [ln for ln in lines[li:] if ln["t"] <= max(nxt, line["t"]) + 0.005]
        # The line the program says it judged the probe against, as it received it.
        logged = row["judged"] if v in ("mismatch", "late") else None
        # Late: the line judged is the probe before this one, which came after its own timeout.
        if v == "late" and (k == 0 or logged != rows[k - 1]["text"]):
            raise Violation(f"{where}: judged late against {logged[:60]!r}, which is not the probe before it")
        if line["cut"] or abs(line["t"] - (s + TIMEOUT_S)) < MARGIN_S or any(abs(g - s) < 1.5 for g in gone):
            uncertain += 1
            li += 1
            continue
        if v == "clean":
            judged = [i for i, ln in enumerate(batch) if ln["text"] == text] if text is not None else []
            if not judged:
                raise Violation(f"{where}: judged clean, but no line then is the probe "
                                f"{text[:60] if text else 'the device never received'!r}: "
                                f"{[ln['text'][:40] for ln in batch]}")
        else:
            judged = [i for i, ln in enumerate(batch) if ln["text"] != text]
            if not judged:
                raise Violation(f"{where}: a mismatch, but every line then is the probe itself: {text[:60]!r}")
            # The line it judged must be one the device wrote; a line the open cut may hold only its end.
            shown = [i for i in judged if batch[i]["text"] == logged
                     or (batch[i]["cut"] and logged and batch[i]["text"].endswith(logged))]
            if not shown:
                raise Violation(f"{where}: the program judged {logged[:60]!r} received, the device wrote "
                                f"{[ln['text'][:60] for ln in batch]}")
            judged = shown or judged
        li += judged[-1] + 1 if v == "clean" else judged[0] + 1
    return {"probes": len(rows), "uncertain": uncertain}


def check_pairs_run(run, device):
    """Every sentence the device received whole and valid, but where a fault of the soak's own cut one."""
    _, _, sentences, marks = device.since(run["started"])
    cuts = [t for t, what in marks if what in ("stalled", "resumed", "vanished", "back")]
    bad = [s for s in sentences if not s[1] and s[0] <= run["ended"] + 0.5
           and not any(-0.5 <= s[0] - c <= 3.0 for c in cuts) and s[0] - run["started"] > 0.5]
    summary = run.get("summary")
    short = summary is not None and summary["written_short"] > 0
    if bad and not short:
        raise Violation(f"the device received a bad sentence in Send Pairs: {bad[0][2][:120]!r}")
    good = sum(1 for s in sentences if s[1] and "GPGGA" in s[2] and s[0] <= run["ended"] + 0.5)
    if summary is not None and not cuts and not short and abs(good - summary["pairs_written"]) > 1:
        raise Violation(f"the program wrote {summary['pairs_written']} pairs, the device received {good} GGA "
                        f"sentences")
    return {"sentences": len(sentences)}
