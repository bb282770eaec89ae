#!/usr/bin/env python3
"""Start-up benchmark: the application against a bare GTK 4 + WebKitGTK 6.0 program.

Both programs show the same start page. Each run is watched by bench_paint_probe, which
spawns the program, takes a screenshot strip of its window every few milliseconds until
the page's logo shows, and reads the PSS of the program's whole process tree a fixed
time later. The two programs take turns, and the medians and their ratios are printed.

Run through bench/startup.sh, which provides the display and the session bus.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TIME_TARGET = 1.15
MEMORY_TARGET = 1.10
# A run starts only when others use less than this share of the machine's CPU, and is
# run again when they used more than DISTURBED_CPU_PCT of it while the program started.
QUIET_CPU = 0.25
DISTURBED_CPU_PCT = 20

PROGRAMS = {
    "app": {"title": "ZEL Connect", "binary": "zel-connect"},
    "bare": {"title": "Bare WebView", "binary": "bench_bare_webview"},
}


def cpu_busy(seconds):
    """Share of the machine's CPU time spent outside idle over the given interval."""

    def sample():
        with open("/proc/stat") as f:
            fields = [int(v) for v in f.readline().split()[1:]]
        idle = fields[3] + fields[4]
        return sum(fields), idle

    total0, idle0 = sample()
    time.sleep(seconds)
    total1, idle1 = sample()
    total = total1 - total0
    return 0.0 if total <= 0 else 1.0 - (idle1 - idle0) / total


def webkit_processes():
    """Web engine processes running now; they share pages with ours and take CPU."""
    found = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as f:
                if f.read().startswith("WebKit"):
                    found.add(int(entry))
        except OSError:
            pass
    return found


def wait_for_quiet(limit_s, threshold, resident):
    """Waits until the machine is nearly idle, so that every run starts from the same state.

    Web engine processes that were already running when the benchmark began (a browser of
    the user's, say) are a constant background and are not waited for; any other one is.
    Returns the CPU share used by others just before the run, the number of such web
    engine processes and how long it waited; a run still goes ahead after limit_s.
    """
    start = time.monotonic()
    while True:
        busy = cpu_busy(0.5)
        others = len(webkit_processes() - resident)
        waited = time.monotonic() - start
        if (busy < threshold and others == 0) or waited >= limit_s:
            return busy, others, waited


def x_server_pid():
    """The X server drawing for DISPLAY, whose work on our windows is part of our start-up."""
    display = os.environ.get("DISPLAY", "")
    number = display.rpartition(":")[2].split(".")[0]
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if argv and os.path.basename(argv[0]).decode(errors="replace") in ("Xvfb", "Xorg", "X", "Xwayland") \
                and f":{number}".encode() in argv:
            return int(entry)
    return 0


def disturbance(res, busy, others, waited, resident):
    """Why a run cannot be trusted, or an empty string."""
    reasons = []
    if busy >= QUIET_CPU or others:
        reasons.append(f"busy machine before the start after waiting {waited:.0f} s")
    if res["others_cpu_pct"] >= DISTURBED_CPU_PCT:
        reasons.append(f"{res['others_cpu_pct']:.0f}% CPU used by others during start-up")
    if res.get("foreign_webkit", 0) > len(resident):
        reasons.append(f"{int(res['foreign_webkit']) - len(resident)} other web engine processes "
                       "when memory was read")
    return "; ".join(reasons)


def run_once(args, name, xserver):
    program = PROGRAMS[name]
    home = tempfile.mkdtemp(prefix=f"zel-bench-{name}-")
    env = dict(os.environ)
    # A fresh profile each run: nothing cached by an earlier run (web engine caches,
    # start record, settings) can make a later one faster.
    env.update(
        HOME=home,
        XDG_DATA_HOME=os.path.join(home, "data"),
        XDG_STATE_HOME=os.path.join(home, "state"),
        XDG_CONFIG_HOME=os.path.join(home, "config"),
        XDG_CACHE_HOME=os.path.join(home, "cache"),
    )
    command = [
        os.path.join(args.build, "bench_paint_probe"),
        "--title", program["title"],
        "--poll-ms", str(args.poll_ms),
        "--settle-s", str(args.settle_s),
        "--timeout-s", str(args.timeout_s),
        "--xserver-pid", str(xserver),
        "--",
        os.path.join(args.build, program["binary"]),
    ]
    try:
        done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=args.timeout_s + args.settle_s + 30)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    result = {"procs": []}
    for line in done.stdout.splitlines():
        key, _, value = line.partition("=")
        if key == "proc":
            parts = value.split(" ")
            result["procs"].append({"name": " ".join(parts[1:-2]), "pss": int(parts[-2]), "uss": int(parts[-1])})
        elif key == "tree_proc":
            continue
        elif key == "error":
            result[key] = value
        else:
            result[key] = float(value)
    if done.returncode != 0 or "pss_kb" not in result:
        reason = result.get("error") or f"probe exit status {done.returncode}"
        tail = [line for line in done.stderr.splitlines() if line.strip()][-3:]
        raise RunFailed(reason + "".join("\n         | " + line for line in tail))
    return result


class RunFailed(Exception):
    pass


def kind(process_name):
    if process_name.startswith("WebKitWebProces"):
        return "web"
    if process_name.startswith("WebKitNetworkPr"):
        return "network"
    if process_name in ("bwrap", "xdg-dbus-proxy"):
        return "sandbox"
    return "ui"


def fmt_ms(v):
    return "      -" if v < 0 else f"{v:7.0f}"


def fmt_pct(v):
    return "   -" if v < 0 else f"{v:4.0f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("rounds", nargs="?", type=int, default=7, help="rounds of one run each (default 7)")
    parser.add_argument("--build", required=True, help="build folder holding the programs")
    parser.add_argument("--warmup", type=int, default=int(os.environ.get("BENCH_WARMUP", "1")),
                        help="uncounted rounds first (default 1)")
    parser.add_argument("--poll-ms", type=float, default=float(os.environ.get("BENCH_POLL_MS", "10")))
    parser.add_argument("--settle-s", type=float, default=float(os.environ.get("BENCH_SETTLE_S", "5")))
    parser.add_argument("--timeout-s", type=float, default=30)
    parser.add_argument("--retries", type=int, default=int(os.environ.get("BENCH_RETRIES", "2")),
                        help="times a disturbed run is made again before it is kept anyway (default 2)")
    parser.add_argument("--quiet-wait-s", type=float, default=float(os.environ.get("BENCH_QUIET_WAIT_S", "60")),
                        help="longest wait for an idle machine before each run (default 60)")
    args = parser.parse_args()
    if args.rounds < 1:
        parser.error("rounds must be at least 1")

    print(f"start-up benchmark: {args.rounds} rounds (+{args.warmup} warm-up), poll every {args.poll_ms:g} ms, "
          f"memory read {args.settle_s:g} s after first paint")
    print(f"display {os.environ.get('DISPLAY')}, GDK_BACKEND={os.environ.get('GDK_BACKEND')}, "
          f"GSK_RENDERER={os.environ.get('GSK_RENDERER')}, {os.cpu_count()} CPUs")
    print()
    header = (f"{'round':>5}  {'program':7}  {'window':>7}  {'paint':>7}  {'notice':>7}  {'PSS MB':>7}  {'tree MB':>7}  "
              f"{'priv MB':>7}  {'procs':>5}  {'polls':>5}  {'grab':>5}  {'busy':>4}")
    print(header)
    print(f"{'':5}  {'':7}  {'ms':>7}  {'ms':>7}  {'ms':>7}  {'':>7}  {'':>7}  {'':>7}  {'':>5}  {'':>5}  {'ms':>5}  {'%':>4}")

    results = {"app": [], "bare": []}
    failed_rounds = set()
    notes = []
    resident = webkit_processes()
    if resident:
        notes.append(f"{len(resident)} web engine processes were already running when the benchmark began; "
                     "they share pages with the measured ones and lower their PSS")
    def identity(name):
        info = os.stat(os.path.join(args.build, PROGRAMS[name]["binary"]))
        return info.st_ino, info.st_mtime_ns

    # A rebuild during the benchmark would compare different programs from one round to
    # the next; it is noted, not prevented.
    binaries = {name: identity(name) for name in PROGRAMS}
    xserver = x_server_pid()
    if not xserver:
        notes.append("the X server's process was not found, so its drawing counts as other load in 'busy'")
    for r in range(-args.warmup, args.rounds):
        label = "warm" if r < 0 else str(r + 1)
        # The order alternates so that neither program always runs right after the other.
        order = ("app", "bare") if r % 2 == 0 else ("bare", "app")
        for name in order:
            # Warm-up runs are not counted, so they neither wait for quiet nor run again.
            retries = args.retries if r >= 0 else 0
            for attempt in range(retries + 1):
                busy, others, waited = wait_for_quiet(args.quiet_wait_s if r >= 0 else 0, QUIET_CPU, resident)
                try:
                    if identity(name) != binaries[name]:
                        binaries[name] = identity(name)
                        notes.append(f"{PROGRAMS[name]['binary']} was rebuilt during the benchmark, "
                                     f"before round {label}")
                    res = run_once(args, name, xserver)
                except (OSError, RunFailed) as failure:
                    # One failed run (a binary replaced by a rebuild, a crash) costs its
                    # round, not the whole benchmark.
                    print(f"{label:>5}  {name:7}  failed: {failure}", flush=True)
                    failed_rounds.add(r)
                    break
                disturbed = disturbance(res, busy, others, waited, resident) if r >= 0 else ""
                # A machine that stayed busy through the whole wait will not be quiet a moment
                # later: running again only helps against a disturbance that came and went.
                last = attempt == retries or busy >= QUIET_CPU or others > 0
                print(f"{label:>5}  {name:7}  {fmt_ms(res['window_ms'])}  {fmt_ms(res['logo_ms'])}  "
                      f"{fmt_ms(res['notice_ms'])}  {res['pss_kb'] / 1024:7.1f}  {res.get('tree_pss_kb', -1024) / 1024:7.1f}  {res['uss_kb'] / 1024:7.1f}  "
                      f"{len(res['procs']):5d}  {int(res['polls']):5d}  {res['grab_ms']:5.2f}  "
                      f"{fmt_pct(res['others_cpu_pct'])}"
                      + (f"  disturbed ({disturbed}), {'kept' if last else 'run again'}" if disturbed else ""),
                      flush=True)
                if not disturbed or last:
                    res["round"] = r
                    res["disturbed"] = disturbed
                    if r >= 0:
                        results[name].append(res)
                    break

    # Only complete rounds count, so that every ratio compares runs made side by side; and
    # of those only undisturbed ones, unless every round was disturbed.
    for name in results:
        results[name] = [res for res in results[name] if res["round"] not in failed_rounds]
    if not results["app"]:
        print("\nstartup benchmark: no round completed", file=sys.stderr)
        return 1
    disturbed_rounds = {res["round"] for name in results for res in results[name] if res["disturbed"]}
    if len(disturbed_rounds) < len(results["app"]):
        for name in results:
            results[name] = [res for res in results[name] if res["round"] not in disturbed_rounds]
        if disturbed_rounds:
            notes.append("left out as disturbed: round "
                         + ", ".join(str(r + 1) for r in sorted(disturbed_rounds)))
    elif disturbed_rounds:
        notes.append("EVERY round was disturbed by other load: the figures above are not reliable")
    if failed_rounds:
        notes.append("left out, a run failed: round " + ", ".join(str(r + 1) for r in sorted(failed_rounds)))
    counted = len(results["app"])

    def med(name, key):
        return statistics.median(res[key] for res in results[name])

    def paired(key):
        return statistics.median(a[key] / b[key] for a, b in zip(results["app"], results["bare"]))

    def kind_median(name, which):
        values = []
        for res in results[name]:
            values.append(sum(p["pss"] for p in res["procs"] if kind(p["name"]) == which) / 1024)
        return statistics.median(values)

    paint_app, paint_bare = med("app", "logo_ms"), med("bare", "logo_ms")
    pss_app, pss_bare = med("app", "pss_kb") / 1024, med("bare", "pss_kb") / 1024
    paint_ratio, pss_ratio = paired("logo_ms"), paired("pss_kb")
    # PSS divides shared library pages among every process on the machine that maps them,
    # so other programs using the same web engine move it by tens of megabytes. The PSS
    # counted within the tree only (from the page frames) does not depend on them, and is
    # what the memory target is judged on whenever the probe could read the frames.
    tree_known = all(res.get("tree_pss_kb", -1) >= 0 for name in results for res in results[name])
    if tree_known:
        tree_app, tree_bare = med("app", "tree_pss_kb") / 1024, med("bare", "tree_pss_kb") / 1024
        tree_ratio = paired("tree_pss_kb")
    else:
        notes.append("the page frames could not be read (needs CAP_SYS_ADMIN): memory is judged on the "
                     "system-wide PSS, which other programs' web engine processes move")

    def verdict(ratio, target):
        return "met" if ratio <= target else "NOT met"

    print()
    print(f"==== result: zel-connect / bare GTK 4 + WebKitGTK 6.0, medians of {counted} rounds ====")
    print(f"{'':28}{'app':>10}  {'bare':>10}  {'app/bare':>9}  {'target':>8}")
    print(f"{'time to first paint (ms)':28}{paint_app:10.0f}  {paint_bare:10.0f}  {paint_ratio:8.2f}x  "
          f"{'<= ' + format(TIME_TARGET, '.2f') + 'x':>8}  {verdict(paint_ratio, TIME_TARGET)}")
    if tree_known:
        print(f"{'PSS within the tree (MB)':28}{tree_app:10.1f}  {tree_bare:10.1f}  {tree_ratio:8.2f}x  "
              f"{'<= ' + format(MEMORY_TARGET, '.2f') + 'x':>8}  {verdict(tree_ratio, MEMORY_TARGET)}")
    else:
        print(f"{'process-tree PSS (MB)':28}{pss_app:10.1f}  {pss_bare:10.1f}  {pss_ratio:8.2f}x  "
              f"{'<= ' + format(MEMORY_TARGET, '.2f') + 'x':>8}  {verdict(pss_ratio, MEMORY_TARGET)}")
    print("for information:")
    if tree_known:
        print(f"{'  system-wide PSS (MB)':28}{pss_app:10.1f}  {pss_bare:10.1f}  {pss_ratio:8.2f}x  "
              "(moves with other programs)")
    for label, key in (("  window mapped (ms)", "window_ms"), ("  offline notice shown (ms)", "notice_ms")):
        if all(res[key] >= 0 for name in results for res in results[name]):
            print(f"{label:28}{med('app', key):10.0f}  {med('bare', key):10.0f}  {paired(key):8.2f}x")
    print(f"{'  private memory (MB)':28}{med('app', 'uss_kb') / 1024:10.1f}  {med('bare', 'uss_kb') / 1024:10.1f}  "
          f"{paired('uss_kb'):8.2f}x")
    for which in ("ui", "web", "network", "sandbox"):
        a, b = kind_median("app", which), kind_median("bare", which)
        ratio = f"{a / b:8.2f}x" if b else f"{'-':>9}"
        print(f"{'  PSS ' + which + ' process(es) (MB)':28}{a:10.1f}  {b:10.1f}  {ratio}")
    print("ratios are medians of each round's app/bare pair; time to first paint runs from process start "
          "until the window shows the page's logo")
    for note in notes:
        print("note: " + note)
    return 0


if __name__ == "__main__":
    sys.exit(main())
