#!/usr/bin/env python3
"""Converts each input into every format with two builds of qelpdf and reports the outputs that differ.

    bench/same_outputs.py OLD_QELPDF NEW_QELPDF INPUT... [--work DIR] [--jobs N] [--formats a,b]
        [--pages RANGES] [--variants "ARGS;ARGS"]

OLD_QELPDF may be `LIBDIR:PATH` to run that host against the shared object in LIBDIR. Files are
compared byte for byte; zip packages (Word, PowerPoint, Excel, OFD, Markdown) entry by entry by
content, after the creation stamps that change from run to run are blanked (document dates,
slide creation ids). `--pages` hands the page selection to both builds; `--variants` runs every
conversion once per set of extra options (separated by ";"), e.g. "--ai-layout;--no-ai-layout".
"""

import argparse
import concurrent.futures
import hashlib
import os
import re
import subprocess
import sys
import zipfile

FORMATS = {
    "image": ("pages", ["--image-type", "3"]),
    "txt": ("out.txt", []),
    "json": ("out.json", []),
    "html": ("out.html", []),
    "markdown": ("out.md", []),
    "ofd": ("out.ofd", []),
    "ppt": ("out.pptx", []),
    "word": ("out.docx", []),
    "rtf": ("out.rtf", []),
}

STAMPS = [
    re.compile(rb"<dcterms:(created|modified)[^>]*>[^<]*</dcterms:\1>"),
    re.compile(rb"<(a16|p14):creationId [^>]*/>"),
    re.compile(rb"<ofd:(CreationDate|ModDate)>[^<]*</ofd:\1>"),
    re.compile(rb"\\creatim[^}]*"),
]


def normalise(data):
    for pattern in STAMPS:
        data = pattern.sub(b"", data)
    return data


def digest_tree(path):
    """Maps each file (and each zip entry) under `path` to a digest of its normalised content."""
    out = {}
    if os.path.isfile(path):
        files = [(os.path.basename(path), path)]
    else:
        files = []
        for root, _, names in os.walk(path):
            for name in names:
                full = os.path.join(root, name)
                files.append((os.path.relpath(full, path), full))
    for rel, full in files:
        if zipfile.is_zipfile(full):
            with zipfile.ZipFile(full) as z:
                for info in z.infolist():
                    out[rel + "!" + info.filename] = hashlib.sha1(normalise(z.read(info))).hexdigest()
        else:
            with open(full, "rb") as f:
                out[rel] = hashlib.sha1(normalise(f.read())).hexdigest()
    return out


def run(host, pdf, fmt, target, extra_args=()):
    env = dict(os.environ)
    if ":" in host:
        libdir, host = host.split(":", 1)
        env["LD_LIBRARY_PATH"] = libdir
    name, extra = FORMATS[fmt]
    os.makedirs(target, exist_ok=True)
    out = os.path.join(target, name)
    cmd = [host, fmt, pdf, out, "--log", "error"] + extra + list(extra_args)
    done = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return done.returncode


def one(args, pdf, fmt, variant=0):
    stem = os.path.splitext(os.path.basename(pdf))[0]
    extra = (["--pages", args.pages] if args.pages else []) + args.variant_args[variant].split()
    name = f"{fmt}-{variant}" if len(args.variant_args) > 1 else fmt
    a = os.path.join(args.work, "old", stem, name)
    b = os.path.join(args.work, "new", stem, name)
    rc_a = run(args.old, pdf, fmt, a, extra)
    rc_b = run(args.new, pdf, fmt, b, extra)
    fmt = f"{fmt} {args.variant_args[variant]}".strip()
    if rc_a != rc_b:
        return f"{stem} {fmt}: result code {rc_a} -> {rc_b}"
    da, db = digest_tree(a), digest_tree(b)
    changed = sorted(k for k in set(da) | set(db) if da.get(k) != db.get(k))
    if changed:
        return f"{stem} {fmt}: {len(changed)} differ: " + ", ".join(changed[:6])
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("inputs", nargs="+")
    parser.add_argument("--work", default="/tmp/same_outputs")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--formats", default=",".join(FORMATS))
    parser.add_argument("--pages", default="")
    parser.add_argument("--variants", default="")
    args = parser.parse_args()
    args.variant_args = args.variants.split(";") if args.variants else [""]
    subprocess.run(["rm", "-rf", args.work], check=True)
    jobs = [(pdf, fmt, v) for pdf in args.inputs for fmt in args.formats.split(",")
            for v in range(len(args.variant_args))]
    failures = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for result in pool.map(lambda job: one(args, *job), jobs):
            if result:
                failures.append(result)
                print(result, flush=True)
    print(f"{len(jobs) - len(failures)} of {len(jobs)} conversions give the same output")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
