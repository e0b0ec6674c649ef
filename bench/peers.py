#!/usr/bin/env python3
"""CPU time per page and peak memory of each output format, beside the peer tools', from one run.

    bench/peers.py QELPDF INPUT.pdf... [--formats txt,json,html,word,ofd] [--runs 3] [--pinned]
                   [--growth N]

QELPDF may be `LIBDIR:PATH` to run that host against the shared object in LIBDIR. Each figure is
the median of `--runs` runs (user + system CPU seconds, peak resident memory from
/usr/bin/time). Peers: pdftotext -raw and mutool for plain text, pdftohtml for HTML, mutool stext
for JSON, pdf2docx for Word where it is installed. With --pinned each conversion also runs pinned
to one core, and the ratio of the two CPU figures is printed (a conversion that starts threads
spends more CPU unpinned). With --growth N each conversion also runs on the first N pages alone,
and the ratio of the whole document's CPU per page to that of its first N pages is printed (a
cost linear in pages gives about 1; make long inputs with bench/symbol_list.py or
bench/long_document.py).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

EXT = {"txt": "txt", "json": "json", "html": "html", "word": "docx", "ofd": "ofd", "ppt": "pptx",
       "rtf": "rtf", "markdown": "md", "image": "pages"}


def peers(fmt, pdf, out):
    tools = []
    if fmt == "txt":
        tools.append(("pdftotext -raw", ["pdftotext", "-raw", pdf, out + ".peer.txt"]))
        tools.append(("mutool txt", ["mutool", "draw", "-q", "-F", "txt", "-o", out + ".mu.txt", pdf]))
    elif fmt == "html":
        tools.append(("pdftohtml", ["pdftohtml", "-q", "-s", "-i", pdf, out + ".peer"]))
    elif fmt == "json":
        tools.append(("mutool stext", ["mutool", "draw", "-q", "-F", "stext", "-o", out + ".stext", pdf]))
    elif fmt == "word":
        tools.append(("pdf2docx", ["pdf2docx", "convert", pdf, out + ".peer.docx"]))
    return [(name, cmd) for name, cmd in tools if shutil.which(cmd[0])]


def measure(cmd, env=None, pinned=False):
    """(cpu seconds, peak KB) of one run, or None when it failed."""
    timing = tempfile.NamedTemporaryFile(delete=False)
    timing.close()
    full = ["/usr/bin/time", "-o", timing.name, "-f", "%U %S %M"]
    if pinned:
        full += ["taskset", "-c", "0"]
    done = subprocess.run(full + cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(timing.name) as f:
        fields = f.read().split()[-3:]
    os.unlink(timing.name)
    if done.returncode != 0 or len(fields) != 3:
        return None
    return float(fields[0]) + float(fields[1]), int(fields[2])


def median_of(runs, make_cmd, env=None, pinned=False):
    cpu, peak = [], []
    for _ in range(runs):
        cmd = make_cmd()
        got = measure(cmd, env, pinned)
        if got is None:
            return None
        cpu.append(got[0])
        peak.append(got[1])
    return statistics.median(cpu), statistics.median(peak)


def page_count(pdf):
    out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("qelpdf")
    parser.add_argument("inputs", nargs="+")
    parser.add_argument("--formats", default="txt,json,html,word,ofd")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--pinned", action="store_true")
    parser.add_argument("--growth", type=int, default=0)
    args = parser.parse_args()
    env = dict(os.environ)
    host = args.qelpdf
    if ":" in host:
        env["LD_LIBRARY_PATH"], host = host.split(":", 1)
    work = tempfile.mkdtemp(prefix="qel_peers_")
    print(f"{'input':28} {'format':6} {'pages':>5} {'tool':16} {'ms/page':>9} {'peak MB':>8} {'x peer':>7}"
          + (f" {'pinned':>7}" if args.pinned else "") + (f" {'growth':>7}" if args.growth else ""))
    for pdf in args.inputs:
        pages = page_count(pdf)
        stem = os.path.splitext(os.path.basename(pdf))[0][:28]
        for fmt in args.formats.split(","):
            out = os.path.join(work, f"{stem}.{EXT[fmt]}")

            def ours(first=0):
                shutil.rmtree(out, ignore_errors=True) if os.path.isdir(out) else None
                if os.path.exists(out):
                    os.unlink(out)
                return [host, fmt, pdf, out, "--log", "error"] + (["--pages", f"1-{first}"] if first else [])

            mine = median_of(args.runs, ours, env)
            if mine is None:
                print(f"{stem:28} {fmt:6} {pages:5} {'qelpdf':16} {'failed':>9}")
                continue
            pinned = ""
            if args.pinned:
                one = median_of(args.runs, ours, env, pinned=True)
                pinned = f" {mine[0] / one[0]:7.2f}" if one and one[0] > 0 else "       -"
            growth = ""
            if args.growth:
                first = min(args.growth, pages)
                part = median_of(args.runs, lambda: ours(first), env)
                growth = (f" {(mine[0] / pages) / (part[0] / first):7.2f}" if part and part[0] > 0 and first < pages
                          else "       -")
            rows = []
            for name, cmd in peers(fmt, pdf, out):
                got = median_of(args.runs, lambda: cmd)
                if got is not None:
                    rows.append((name, got))
            first = rows[0][1][0] if rows else None
            ratio = f"{mine[0] / first:7.1f}" if first else "      -"
            print(f"{stem:28} {fmt:6} {pages:5} {'qelpdf':16} {1000 * mine[0] / pages:9.1f} {mine[1] / 1024:8.0f} "
                  f"{ratio}{pinned}{growth}", flush=True)
            for name, (cpu, peak) in rows:
                print(f"{'':28} {'':6} {'':5} {name:16} {1000 * cpu / pages:9.1f} {peak / 1024:8.0f}", flush=True)
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
