#!/usr/bin/env python3
"""CPU time per page and peak memory of each output format, beside the peer tools', from one run.

    bench/peers.py QELPDF [INPUT.pdf...] [--formats txt,json,html,word,ofd] [--runs 3] [--pinned]
                   [--growth N] [--long A,B] [--options="--no-ai-layout ..."]

QELPDF may be `LIBDIR:PATH` to run that host against the shared object in LIBDIR. Each figure is
the median of `--runs` runs (user + system CPU seconds, peak resident memory from
/usr/bin/time). Peers: pdftotext -raw and mutool for plain text, pdftohtml for HTML, mutool stext
for JSON, pdf2docx for Word where it is installed. With --pinned each conversion also runs pinned
to one core, and the ratio of the two CPU figures is printed (a conversion that starts threads
spends more CPU unpinned). With --growth N each conversion also runs on the first N pages alone,
and the ratio of the whole document's CPU per page to that of its first N pages is printed (a
cost linear in pages gives about 1; make long inputs with bench/symbol_list.py or
bench/long_document.py). With --long A,B two documents of A and B pages are generated with
bench/long_document.py and every format is converted from both: the peak memory of each, its
growth per page between them (MB a page) and the CPU per page are printed (a writer that keeps
nothing per page until the save grows by little more than the page model). --options are
handed to every conversion of ours (e.g. "--no-ai-layout" for Word without layout reading).

Peers: pdftotext -raw and mutool for plain text, pdftohtml -s -i -noframes for HTML, mutool stext
for JSON, mutool draw for images, pdf2docx for Word where it is installed, else LibreOffice's
PDF import; Markdown, RTF, PowerPoint and OFD have none.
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
        tools.append(("pdftohtml", ["pdftohtml", "-q", "-s", "-i", "-noframes", pdf, out + ".peer"]))
    elif fmt == "json":
        tools.append(("mutool stext", ["mutool", "draw", "-q", "-F", "stext", "-o", out + ".stext", pdf]))
    elif fmt == "image":
        tools.append(("mutool draw", ["mutool", "draw", "-q", "-r", "144", "-o", out + ".peer%d.png", pdf]))
    elif fmt == "word":
        if shutil.which("pdf2docx"):
            tools.append(("pdf2docx", ["pdf2docx", "convert", pdf, out + ".peer.docx"]))
        else:
            tools.append(("LibreOffice", ["soffice", "--headless", "--infilter=writer_pdf_import", "--convert-to",
                                          "docx", "--outdir", out + ".peer", pdf]))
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


OUR_OPTIONS = []


def our_command(host, fmt, pdf, out, first=0):
    """The conversion of `pdf` into `out` (whatever a run before left there removed first)."""
    if os.path.isdir(out):
        shutil.rmtree(out, ignore_errors=True)
    elif os.path.exists(out):
        os.unlink(out)
    package = os.path.splitext(out)[0] + ".zip"
    if fmt == "markdown" and os.path.exists(package):
        os.unlink(package)
    return ([host, fmt, pdf, out, "--log", "error"] + OUR_OPTIONS +
            (["--pages", f"1-{first}"] if first else []))


def long_documents(args, host, env, work):
    """Peak memory and CPU of each format on two generated documents, and the growth per page."""
    sizes = [int(n) for n in args.long.split(",")]
    if len(sizes) != 2 or sizes[0] >= sizes[1] or sizes[0] < 1:
        print("--long takes two page counts, the smaller first (500,2000)")
        return
    maker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "long_document.py")
    docs = []
    for n in sizes:
        pdf = os.path.join(work, f"long{n}.pdf")
        subprocess.run([sys.executable, maker, pdf, "--pages", str(n)], check=True)
        docs.append(pdf)
    a, b = sizes
    print(f"{'format':8} {f'peak MB {a}':>12} {f'peak MB {b}':>12} {'MB/page':>8} "
          f"{f'ms/page {a}':>11} {f'ms/page {b}':>11}")
    for fmt in args.formats.split(","):
        got = []
        for n, pdf in zip(sizes, docs):
            out = os.path.join(work, f"long{n}.{EXT[fmt]}")
            got.append(median_of(args.runs, lambda: our_command(host, fmt, pdf, out), env))
        if None in got:
            print(f"{fmt:8} {'failed':>12}", flush=True)
            continue
        (cpu_a, peak_a), (cpu_b, peak_b) = got
        growth = (peak_b - peak_a) / 1024 / (b - a)
        print(f"{fmt:8} {peak_a / 1024:12.0f} {peak_b / 1024:12.0f} {growth:8.3f} {1000 * cpu_a / a:11.1f} "
              f"{1000 * cpu_b / b:11.1f}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("qelpdf")
    parser.add_argument("inputs", nargs="*")
    parser.add_argument("--formats", default="txt,json,html,word,ofd")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--pinned", action="store_true")
    parser.add_argument("--growth", type=int, default=0)
    parser.add_argument("--long", default="")
    parser.add_argument("--options", default="")
    args = parser.parse_args()
    OUR_OPTIONS.extend(args.options.split())
    env = dict(os.environ)
    host = args.qelpdf
    if ":" in host:
        env["LD_LIBRARY_PATH"], host = host.split(":", 1)
    work = tempfile.mkdtemp(prefix="qel_peers_")
    if args.long:
        long_documents(args, host, env, work)
        if not args.inputs:
            shutil.rmtree(work, ignore_errors=True)
            return 0
    print(f"{'input':28} {'format':8} {'pages':>5} {'tool':16} {'ms/page':>9} {'peak MB':>8} {'x peer':>7} {'x mem':>7}"
          + (f" {'pinned':>7}" if args.pinned else "") + (f" {'growth':>7}" if args.growth else ""))
    for pdf in args.inputs:
        pages = page_count(pdf)
        stem = os.path.splitext(os.path.basename(pdf))[0][:28]
        for fmt in args.formats.split(","):
            out = os.path.join(work, f"{stem}.{EXT[fmt]}")

            def ours(first=0):
                return our_command(host, fmt, pdf, out, first)

            mine = median_of(args.runs, ours, env)
            if mine is None:
                print(f"{stem:28} {fmt:8} {pages:5} {'qelpdf':16} {'failed':>9}")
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
            for name, cmd in peers(fmt, pdf, os.path.join(work, f"{stem}.peer.{EXT[fmt]}")):
                got = median_of(args.runs, lambda: cmd)
                if got is not None:
                    rows.append((name, got))
            first = rows[0][1] if rows else None
            ratio = f"{mine[0] / first[0]:7.2f}" if first and first[0] > 0 else "      -"
            memory = f"{mine[1] / first[1]:7.2f}" if first and first[1] > 0 else "      -"
            print(f"{stem:28} {fmt:8} {pages:5} {'qelpdf':16} {1000 * mine[0] / pages:9.1f} {mine[1] / 1024:8.0f} "
                  f"{ratio} {memory}{pinned}{growth}", flush=True)
            for name, (cpu, peak) in rows:
                print(f"{'':28} {'':8} {'':5} {name:16} {1000 * cpu / pages:9.1f} {peak / 1024:8.0f}", flush=True)
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
