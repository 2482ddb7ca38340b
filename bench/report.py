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
MEMORY_LIMIT_MIB = 16

LABELS = {
    "setup_install": "VANTIRO_Setup.exe --silent",
    "floor_install": "zlib floor install",
    "floor_ld_install": "libdeflate floor install",
    "floor_write_install": "write floor install (no decoding)",
    "nsis_install": "NSIS installer /S",
    "setup_verify": "VANTIRO_Setup.exe --verify-payload",
    "floor_verify": "zlib floor verify (inflate + CRC-32)",
    "floor_ld_verify": "libdeflate floor verify",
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
    """name -> list of (run, seconds, memory), memory being the largest of
    the three readings (PrivateUsage and PeakPagefileUsage while running,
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
            name, run, seconds, _code, private, peak, after_exit = fields
            memory = max(int(private), int(peak), int(after_exit))
            rows.setdefault(name, []).append((int(run), float(seconds), memory))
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
    times = [t for _, t, _ in rows.get(name, [])]
    if not times:
        return None
    return min(times), statistics.median(times), len(times)


def pair_ratio(rows, a, b):
    """The median over rounds of a's time / b's time in the same round (the
    commands alternate round by round, so a pair shares the machine's state
    of that moment), or None."""
    times_b = {run: t for run, t, _ in rows.get(b, [])}
    ratios = [t / times_b[run] for run, t, _ in rows.get(a, []) if times_b.get(run)]
    return statistics.median(ratios) if ratios else None


def fmt_s(value):
    return f"{value:.3f} s"


def fmt_ratio(value):
    return f"{value:.2f}x"


def fmt_mib(value):
    return f"{value / MIB:.1f} MiB"


def timing_section(r, rows, facts, a, references, title):
    """Times of `a` and of its references, with a's ratio to each (median of
    the pair ratios, and of the minima) and a target per reference:
    references is a list of (name, bound, strict)."""
    r.say(title)
    names = (a,) + tuple(name for name, _, _ in references)
    stats = {}
    for name in names:
        s = seconds_stats(rows, name)
        stats[name] = s
        if s is None:
            reason = facts.get(f"not_run_{name}", "not run")
            r.say(f"  {LABELS[name]:<38} NOT MEASURED ({reason})")
            r.row("time", LABELS[name], "not measured", "", "")
            continue
        r.say(f"  {LABELS[name]:<38} min {fmt_s(s[0])}   median {fmt_s(s[1])}   ({s[2]} runs)")
        r.row("time", LABELS[name], fmt_s(s[0]), fmt_s(s[1]), str(s[2]))

    for other, bound, strict in references:
        label = f"{LABELS[a]} {'<' if strict else '<='} {bound:.2f}x {LABELS[other]}"
        ratio = pair_ratio(rows, a, other) if stats[a] and stats[other] else None
        if ratio is None:
            r.target(label, "NOT MEASURED", "")
            continue
        minima = stats[a][0] / stats[other][0]
        r.say(f"  {'ratio to ' + LABELS[other]:<38} median of pairs {fmt_ratio(ratio)}   of minima "
              f"{fmt_ratio(minima)}")
        r.row("ratio", LABELS[a], LABELS[other], fmt_ratio(ratio), fmt_ratio(minima))
        passed = ratio < bound if strict else ratio <= bound
        r.target(label, "PASS" if passed else "FAIL",
                 f"{fmt_ratio(ratio)} (median of pair ratios; of minima {fmt_ratio(minima)})")
    r.say()


def memory_section(r, memory, calibration, private, facts):
    r.say("Peak private memory (largest reading while running; the README's Performance section explains)")
    if not any(private):
        r.say("  (Wine gives PrivateUsage 0 for another process; the readings are its "
              "PeakPagefileUsage,")
        r.say("   which Wine fills with the live resident anonymous memory, polled while "
              "the child runs)")
    base = [m for _, _, m in calibration.get("hog_0", [])]
    hog = [m for _, _, m in calibration.get(f"hog_{CALIBRATION_MIB}", [])]
    sane = False
    if base and hog:
        delta = statistics.median(hog) - statistics.median(base)
        sane = abs(delta - CALIBRATION_MIB * MIB) <= CALIBRATION_TOLERANCE_MIB * MIB
        r.say(f"  check: a child holding {CALIBRATION_MIB} MiB reads {fmt_mib(delta)} above an idle "
              f"one -> readings {'usable' if sane else 'NOT usable'}")
    else:
        r.say("  check: calibration not run -> readings NOT usable")
    for name, exe_key in (("setup_install", "setup"), ("floor_install", "floor"),
                          ("floor_ld_install", "floor"), ("floor_write_install", "floor"),
                          ("nsis_install", "nsis"),
                          ("setup_verify", "setup"), ("floor_verify", "floor"),
                          ("floor_ld_verify", "floor")):
        values = [m for _, _, m in memory.get(name, [])]
        if not values:
            r.say(f"  {LABELS[name]:<38} NOT MEASURED ({facts.get(f'not_run_{name}', 'not run')})")
            continue
        raw = max(values)
        image = int(facts[f"readonly_image_{exe_key}"])
        r.say(f"  {LABELS[name]:<38} {fmt_mib(raw):>10}   (of which {fmt_mib(image)} are read-only "
              f"image pages Wine copied at load)")
        r.row("memory", LABELS[name], fmt_mib(raw), fmt_mib(image), str(len(values)))
    values = [m for _, _, m in memory.get("setup_install", [])]
    label = f"peak private memory of the install <= {MEMORY_LIMIT_MIB} MiB"
    if not values or not sane:
        r.target(label, "NOT MEASURED", "" if sane else "memory readings not usable")
    else:
        r.target(label, "PASS" if max(values) <= MEMORY_LIMIT_MIB * MIB else "FAIL",
                 f"{fmt_mib(max(values))} (largest entry {fmt_mib(int(facts['largest_entry']))})")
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
          f"{facts['load']}, while measuring {facts.get('load_during') or 'not sampled'}")
    r.say(f"Payload: {facts['payload_summary']}")
    r.say()
    r.row("time", "Wall time", "min", "median", "runs")
    r.row("time", "---", "---", "---", "---")
    r.row("ratio", "Command", "to", "median of pair ratios", "ratio of minima")
    r.row("ratio", "---", "---", "---", "---")
    r.row("memory", "Peak private memory", "Wine reading", "of which image pages copied at load",
          "runs")
    r.row("memory", "---", "---", "---", "---")
    timing_section(r, times, facts, "setup_install",
                   [("floor_install", 0.5, False), ("floor_ld_install", 1.15, False),
                    ("nsis_install", 0.30, False), ("floor_write_install", 2.5, False)],
                   "Install into a fresh folder (wall time)")
    # Beside the install times: streaming should make them independent of
    # this cost, which holding whole files in memory pays per page.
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

    timing_section(r, times, facts, "setup_verify",
                   [("floor_verify", 0.35, False), ("floor_ld_verify", 1.15, False)],
                   "Verify the payload (wall time)")
    memory_section(r, memory, calibration, private, facts)

    size = int(facts["nopayload_size"])
    r.say(f"Setup program without payload: {size} bytes ({fmt_mib(size)})")
    container = int(facts["container_size"])
    container_zlib9 = int(facts["container_size_zlib9"])
    container_line = (f"Container: {container} bytes ({fmt_mib(container)}) as packed (large "
                      f"entries as independent segments); {container_zlib9} bytes "
                      f"({fmt_mib(container_zlib9)}) with each entry one unflushed zlib stream at "
                      f"level 9 ({container / container_zlib9:.4f}x)")
    r.say(container_line)
    r.say()
    r.target("container <= 1.01x the same entries as single zlib streams at level 9",
             "PASS" if container <= 1.01 * container_zlib9 else "FAIL",
             f"{container / container_zlib9:.4f}x")
    r.target("VANTIRO_Setup_nopayload.exe <= 1 MiB", "PASS" if size <= MIB else "FAIL",
             f"{size} bytes")

    r.say("Targets")
    for label, verdict, detail in r.targets:
        r.say(f"  [{verdict}] {label}: {detail}")

    text = "\n".join(r.lines) + "\n"
    sys.stdout.write(text)
    with open(os.path.join(out, "results.md"), "w", encoding="utf-8") as f:
        f.write("\n".join(r.tables.get("time", [])) + "\n\n")
        f.write("\n".join(r.tables.get("ratio", [])) + "\n\n")
        if touch_line:
            f.write(touch_line + "\n\n")
        f.write("\n".join(r.tables.get("memory", [])) + "\n\n")
        f.write(f"VANTIRO_Setup_nopayload.exe: {size} bytes ({fmt_mib(size)}).\n\n")
        f.write(container_line + ".\n\n")
        f.write("| Target | Result | Measured |\n| --- | --- | --- |\n")
        for label, verdict, detail in r.targets:
            f.write(f"| {label} | {verdict} | {detail} |\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
