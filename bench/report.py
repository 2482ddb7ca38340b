#!/usr/bin/env python3
"""Turns the measurements of bench/run.sh into the printed figures, the
ratios and the targets with pass or fail, and writes the same as a Markdown
table to <out>/results.md.

usage: report.py <out folder>

Reads from <out folder>:
  facts.txt        key=value lines written by run.sh
  time.tsv         measure.exe time results
  memory.tsv       measure.exe memory results
  calibrate.tsv    measure.exe memory results of the hog children
  calibrate_time.tsv  measure.exe time results of the same

Exit code 0 whatever the targets say; 1 only when an input is missing.
"""
import os
import statistics
import sys

MIB = 1 << 20
CALIBRATION_MIB = 64
CALIBRATION_TOLERANCE_MIB = 4

LABELS = {
    "setup_install": "VANTIRO_Setup.exe --silent",
    "floor_install": "floor install",
    "nsis_install": "NSIS installer /S",
    "setup_verify": "VANTIRO_Setup.exe --verify-payload",
    "floor_verify": "floor verify (inflate + CRC-32)",
}


def read_facts(path):
    facts = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key:
                facts[key] = value
    return facts


def read_results(path, private_fields=None):
    """name -> list of (seconds, memory), memory being the largest of the
    three readings (PrivateUsage and PeakPagefileUsage while running,
    PeakPagefileUsage after exit). `private_fields`, when given, collects
    the PrivateUsage readings alone."""
    rows = {}
    if not os.path.exists(path):
        return rows
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 7:
                continue
            name, _run, seconds, _code, private, peak, after_exit = fields
            memory = max(int(private), int(peak), int(after_exit))
            rows.setdefault(name, []).append((float(seconds), memory))
            if private_fields is not None:
                private_fields.append(int(private))
    return rows


class Report:
    def __init__(self):
        self.lines = []
        self.tables = {}  # Markdown rows by table
        self.targets = []  # (label, verdict, detail)

    def say(self, text=""):
        self.lines.append(text)

    def row(self, table, *cells):
        self.tables.setdefault(table, []).append("| " + " | ".join(cells) + " |")

    def target(self, label, verdict, detail):
        self.targets.append((label, verdict, detail))


def seconds_stats(rows, name):
    times = [t for t, _ in rows.get(name, [])]
    if not times:
        return None
    return min(times), statistics.median(times), len(times)


def fmt_s(value):
    return f"{value:.3f} s"


def fmt_ratio(value):
    return f"{value:.2f}x"


def fmt_mib(value):
    return f"{value / MIB:.1f} MiB"


def timing_section(r, rows, facts, a, b, title, limit, faster_than=None):
    r.say(title)
    stats = {}
    for name in (a, b) + ((faster_than,) if faster_than else ()):
        s = seconds_stats(rows, name)
        stats[name] = s
        if s is None:
            reason = facts.get(f"not_run_{name}", "not run")
            r.say(f"  {LABELS[name]:<38} NOT MEASURED ({reason})")
            r.row("time", LABELS[name], "not measured", "", "", "")
            continue
        r.say(f"  {LABELS[name]:<38} min {fmt_s(s[0])}   median {fmt_s(s[1])}   ({s[2]} runs)")
    for other in (b, faster_than):
        if other is None:
            continue
        if stats[a] is None or stats[other] is None:
            continue
        r.say(f"  {'ratio ' + a.split('_')[0] + ' / ' + other.split('_')[0]:<38} "
              f"min {fmt_ratio(stats[a][0] / stats[other][0])}       "
              f"median {fmt_ratio(stats[a][1] / stats[other][1])}")
    for name in (a, b) + ((faster_than,) if faster_than else ()):
        s = stats[name]
        if s is None:
            continue
        ref = stats[b]
        ratio = f"{fmt_ratio(s[0] / ref[0])} / {fmt_ratio(s[1] / ref[1])}" if ref else ""
        r.row("time", LABELS[name], fmt_s(s[0]), fmt_s(s[1]),
              ratio if name != b else "1.00x / 1.00x", str(s[2]))
    if stats[a] is None or stats[b] is None:
        r.target(f"{LABELS[a]} <= {limit:.2f}x {LABELS[b]}", "NOT MEASURED", "")
    else:
        ratio = stats[a][0] / stats[b][0]
        r.target(f"{LABELS[a]} <= {limit:.2f}x {LABELS[b]}",
                 "PASS" if ratio <= limit else "FAIL",
                 f"{fmt_ratio(ratio)} (min; median {fmt_ratio(stats[a][1] / stats[b][1])})")
    if faster_than:
        if stats[a] is None or stats[faster_than] is None:
            r.target(f"{LABELS[a]} faster than {LABELS[faster_than]}", "NOT MEASURED", "")
        else:
            ratio = stats[a][0] / stats[faster_than][0]
            r.target(f"{LABELS[a]} faster than {LABELS[faster_than]}",
                     "PASS" if ratio < 1 else "FAIL",
                     f"{fmt_ratio(ratio)} (min; median "
                     f"{fmt_ratio(stats[a][1] / stats[faster_than][1])})")
    r.say()


def memory_section(r, memory, calibration, private, facts):
    r.say("Peak private memory (largest reading while running; the README's Performance section explains)")
    if not any(private):
        r.say("  (Wine gives PrivateUsage 0 for another process; the readings are its "
              "PeakPagefileUsage,")
        r.say("   which Wine fills with the live resident anonymous memory, polled while "
              "the child runs)")
    base = [m for _, m in calibration.get("hog_0", [])]
    hog = [m for _, m in calibration.get(f"hog_{CALIBRATION_MIB}", [])]
    sane = False
    if base and hog:
        delta = statistics.median(hog) - statistics.median(base)
        sane = abs(delta - CALIBRATION_MIB * MIB) <= CALIBRATION_TOLERANCE_MIB * MIB
        r.say(f"  check: a child holding {CALIBRATION_MIB} MiB reads {fmt_mib(delta)} above an idle "
              f"one -> readings {'usable' if sane else 'NOT usable'}")
    else:
        r.say("  check: calibration not run -> readings NOT usable")
    largest = int(facts["largest_entry"])
    limit = largest + 32 * MIB
    for name, exe_key in (("setup_install", "setup"), ("floor_install", "floor"),
                          ("nsis_install", "nsis"), ("setup_verify", "setup"),
                          ("floor_verify", "floor")):
        values = [m for _, m in memory.get(name, [])]
        if not values:
            r.say(f"  {LABELS[name]:<38} NOT MEASURED ({facts.get(f'not_run_{name}', 'not run')})")
            continue
        raw = max(values)
        image = int(facts[f"readonly_image_{exe_key}"])
        own = raw - image
        r.say(f"  {LABELS[name]:<38} {fmt_mib(own):>10}   (Wine reading {fmt_mib(raw)} "
              f"less {fmt_mib(image)} of read-only image pages)")
        r.row("memory", LABELS[name], fmt_mib(own), fmt_mib(raw), fmt_mib(image), str(len(values)))
    values = [m for _, m in memory.get("setup_install", [])]
    label = f"peak private memory of the install <= largest entry + 32 MiB ({fmt_mib(limit)})"
    if not values or not sane:
        r.target(label, "NOT MEASURED", "" if sane else "memory readings not usable")
    else:
        own = max(values) - int(facts["readonly_image_setup"])
        r.target(label, "PASS" if own <= limit else "FAIL", fmt_mib(own))
    r.say()


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 1
    out = argv[1]
    try:
        facts = read_facts(os.path.join(out, "facts.txt"))
    except OSError as error:
        sys.stderr.write(f"report.py: {error}\n")
        return 1
    times = read_results(os.path.join(out, "time.tsv"))
    memory = read_results(os.path.join(out, "memory.tsv"))
    private = []
    calibration = read_results(os.path.join(out, "calibrate.tsv"), private)

    r = Report()
    r.say(f"Benchmark of {facts['setup']} under {facts['wine']}; load average at start "
          f"{facts['load']}")
    r.say(f"Payload: {facts['payload_summary']}")
    r.say()
    r.row("time", "Wall time", "min", "median", "ratio to its floor (min / median)", "runs")
    r.row("time", "---", "---", "---", "---", "---")
    r.row("memory", "Peak private memory", "program's own", "Wine reading",
          "read-only image pages", "runs")
    r.row("memory", "---", "---", "---", "---", "---")
    timing_section(r, times, facts, "setup_install", "floor_install",
                   "Install into a fresh folder (wall time)", 1.15, faster_than="nsis_install")
    timing_section(r, times, facts, "setup_verify", "floor_verify",
                   "Verify the payload (wall time)", 1.05)
    memory_section(r, memory, calibration, private, facts)

    touch = read_results(os.path.join(out, "calibrate_time.tsv"))
    idle = seconds_stats(touch, "hog_0")
    busy = seconds_stats(touch, f"hog_{CALIBRATION_MIB}")
    if idle and busy:
        pages = CALIBRATION_MIB * MIB // 4096
        touch_line = (f"Cost of memory on this machine: committing and touching "
                      f"{CALIBRATION_MIB} MiB takes {fmt_s(busy[0] - idle[0])} (min), "
                      f"{(busy[0] - idle[0]) / pages * 1e6:.1f} us per 4 KiB page.")
        r.say(touch_line)
        r.say()
    else:
        touch_line = ""

    size = int(facts["nopayload_size"])
    r.say(f"Setup program without payload: {size} bytes ({fmt_mib(size)})")
    r.say()
    r.target("VANTIRO_Setup_nopayload.exe <= 1 MiB", "PASS" if size <= MIB else "FAIL",
             f"{size} bytes")

    r.say("Targets")
    for label, verdict, detail in r.targets:
        r.say(f"  [{verdict}] {label}: {detail}")

    text = "\n".join(r.lines) + "\n"
    sys.stdout.write(text)
    with open(os.path.join(out, "results.md"), "w", encoding="utf-8") as f:
        for table in ("time", "memory"):
            f.write("\n".join(r.tables.get(table, [])) + "\n\n")
        f.write(f"VANTIRO_Setup_nopayload.exe: {size} bytes ({fmt_mib(size)}).\n\n")
        if touch_line:
            f.write(touch_line + "\n\n")
        f.write("| Target | Result | Measured |\n| --- | --- | --- |\n")
        for label, verdict, detail in r.targets:
            f.write(f"| {label} | {verdict} | {detail} |\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
