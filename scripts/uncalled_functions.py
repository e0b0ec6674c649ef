#!/usr/bin/env python3
"""Lists the functions of src/ that are defined and called by nothing but tests.

    python3 scripts/uncalled_functions.py [BUILD_DIR]     (default: build)

Two passes, both needed:
1. Out-of-line functions: every function symbol a static library of BUILD_DIR/src defines
   (nm) that no object of the libraries, the shared library or the tools references. A call
   inside the defining file leaves no reference in the object, so each such symbol is kept only
   when its name appears nowhere in src/ but in its own declarations and definitions.
2. Functions defined in headers (inline member functions, virtual defaults): a name declared
   with a body in a header of src/ that appears nowhere else in src/.

Exported C functions (the public interface: extern "C", the names of src/api/exports.map, and
everything defined under src/api/) count as called by hosts, and so do calls from bench/, fuzz/ and
tools/ (they use the library as a host does); calls from tests/ do not.

Some functions are kept on purpose although only tests call them; they are listed apart, each with
its reason: the ones that serve a writer this build does not have (PDF, Excel), the test support
(the fixture PDF writer of the engine, which lives beside the engine because only src/pdf/engine/
may include it, the `testing` seams and hooks) and the read views through which tests see state
that no output shows (KEPT below).

A virtual override, a callback passed by its address, an operator or a function a template calls
from another file is seen as called: the name check reads every mention of the name in src/ that
is not its own declaration or definition, and the object pass reads every undefined reference.

Prints one line per function, "file: name", the count, then the kept ones; exits 0 either way (it
reports, it does not judge).
"""
import fnmatch
import os
import re
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
SRC = os.path.join(ROOT, "src")
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c")


# Kept although only tests call them, each with its reason.
PDF_WRITER = "serves the PDF writer, which this build does not have (see the README)"
EXCEL_WRITER = "serves the Excel writer, which this build does not have"
SEAM = "test seam: injects the failure the test is about"
LIFETIME = "read view for tests: what is still open or held, which no output shows"
CACHE = "read view for tests: the size of a cache, which no output shows"
KEPT = {
    "FontMapper::FindSubset": PDF_WRITER,
    "FontMapper::font_infos_view": PDF_WRITER,
    "FontManager::get_system_font_path": PDF_WRITER,
    "QelCVUtils::decode_encoded_image": PDF_WRITER,
    "Converter::have_table": EXCEL_WRITER,
    "QELAlgorithm::string_is_number": EXCEL_WRITER,
    "Xlsx::worksheet_prefix": EXCEL_WRITER,
    "set_write_failure_hook": SEAM,
    "base::update_text_style": "a step of the page text extraction, exposed for its test",
    "reopen_temporary_paths": "test seam: lets temporaries be made again after the exit clean-up, for a test "
    "process that goes on",
    "FontScanner::glyph_presence_cache_size": CACHE,
    "FontAdjuster::replacement_cache_size": CACHE,
    "FontScanner::read_face_from_tables": "test seam: whether a face was read from its own tables or left to "
    "FreeType (the two give the same record, so no output tells them apart)",
    "Markdown::BlockCount": "read view for tests: blocks sealed as they go are let go (memory, which no output "
    "shows)",
    "PDFImage::source_raster_entries": CACHE,
    "PDFImage::source_raster_reuses": CACHE,
    "engine::open_document_count": LIFETIME,
    "FontCatalogueUse::holders": LIFETIME,
    "PDFManager::engine_state": LIFETIME,
    "ScopedSyntheticWidgetSuppression::hidden_count": "read view for tests: widgets hidden for one render and "
    "shown again after it, which no output shows",
    "Page::is_scanned": "read view for tests: whether a page's content was read (a load that needs no text "
    "must not read it; only time shows it)",
    "PDFManager::get_page_rect": "read view for tests: the page box in PDF space (its origin shows in no output)",
    "PdfPageObjectIndex::page_fingerprint": "read view for tests: the page's digest, which no output shows",
    "quarnel::get_log_level": "read view for tests: the level the host set",
    "VistrelModel::get_ocr_languages": "read view for tests: the models a conversion loaded, which no output shows",
    "VistrelModel::get_layout_model_count": "read view for tests: the models a conversion loaded, which no output "
    "shows",
    "VistrelModel::get_table_model_count": "read view for tests: the models a conversion loaded, which no output "
    "shows",
}


def kept_reason(qualified):
    """Why a function only tests call stays, or None. `qualified` is Class::name or name."""
    for key, why in KEPT.items():
        if qualified == key or qualified.endswith("::" + key):
            return why
    if "::testing::" in qualified or qualified.startswith("testing::") or qualified.endswith("_for_testing"):
        return "test seam: a limit or a failure the test sets"
    if "PdfBuilder::" in qualified:
        return "test support: the fixture PDF writer"
    return None


def read_sources(top=SRC):
    files = {}
    for folder, _, names in os.walk(top):
        for name in names:
            if name.endswith(SOURCE_EXT):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    files[os.path.relpath(path, ROOT)] = f.read()
    return files


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


TYPE_ONLY = re.compile(r"^[\w:<>,\*&\s\[\]]+$")
KEYWORD_END = re.compile(r"\b(return|else|case|throw|co_return|co_await|new|delete|do)\s*$")
KEYWORD_START = re.compile(r"^\s*(return|else|case|throw|co_return|co_await|new|delete|do)\b")


def is_declaration(before):
    """Whether the text before `name(` on its line makes it a declaration or a definition."""
    if not before.strip():
        return False  # a call that starts a statement
    if not before[0].isspace() and before.rstrip().endswith("::") and TYPE_ONLY.match(before):
        return True  # `Class::name(` at the start of a line: a definition
    if not TYPE_ONLY.match(before) or KEYWORD_END.search(before) or KEYWORD_START.match(before):
        return False
    # A return type before the name: at least two tokens, or a pointer or reference mark.
    head = before.rstrip()
    return " " in head.strip() or head.endswith(("*", "&")) or before.endswith(" ")


IDENT = re.compile(r"(?<![\w~])([A-Za-z_]\w*)\b")


class UseIndex:
    """Which of the asked names src/ names other than to declare or define it (one pass)."""

    def __init__(self, sources, names):
        self.used = set()
        names = set(names)
        for text in sources.values():
            for line in text.split("\n"):
                for m in IDENT.finditer(line):
                    name = m.group(1)
                    if name not in names or name in self.used:
                        continue
                    after = line[m.end():].lstrip()
                    if after.startswith("(") and is_declaration(line[: m.start()]):
                        continue
                    self.used.add(name)


def nm(path, *flags):
    out = subprocess.run(["nm", *flags, path], capture_output=True, text=True, check=False).stdout
    return out.splitlines()


def source_of(obj, sources):
    """The source file of an object file name (name.cpp.o), when one file of src/ has that name."""
    base = obj[:-2] if obj.endswith(".o") else obj
    hits = [p for p in sources if p.startswith("src/") and os.path.basename(p) == base]
    return hits[0] if len(hits) == 1 else None


def is_exported(name, exported):
    return any(fnmatch.fnmatchcase(name, pattern) for pattern in exported)


def built_archives(build):
    """The static libraries the build defines now (an archive left by an older layout of the
    build folder is not one of them), or None when the build file cannot be read."""
    ninja = os.path.join(build, "build.ninja")
    if not os.path.isfile(ninja):
        return None
    with open(ninja, encoding="utf-8", errors="replace") as f:
        return {os.path.normpath(os.path.join(build, m)) for m in re.findall(r"^build (\S+\.a):", f.read(), flags=re.M)}


def library_pass(build, sources, exported):
    libs, others = [], []
    current = built_archives(build)
    for folder, _, names in os.walk(os.path.join(build, "src")):
        for name in names:
            path = os.path.join(folder, name)
            if name.endswith(".a"):
                if current is None or os.path.normpath(path) in current:
                    libs.append(path)
            elif name.endswith(".so") or ".so." in name:
                others.append(path)
    tools = os.path.join(build, "tools")
    for folder, _, names in os.walk(tools):
        for name in names:
            path = os.path.join(folder, name)
            if os.access(path, os.X_OK) and os.path.isfile(path) and "." not in name:
                others.append(path)
    defined = {}
    referenced = set()
    for lib in libs + others:
        for line in nm(lib):
            parts = line.split()
            if len(parts) >= 2 and parts[-2] == "U":
                referenced.add(parts[-1])
    for lib in libs:
        for line in nm(lib, "-A", "--defined-only"):
            head, _, rest = line.partition(" ")
            where = head.rsplit(":", 1)[0]  # lib.a:object.o:address
            parts = [head.rsplit(":", 1)[-1]] + rest.split()
            if len(parts) == 3 and parts[1] == "T":
                obj = where.rsplit(":", 1)[-1]
                defined[parts[2]] = source_of(obj, sources) or os.path.relpath(lib, build)
    candidates = [s for s in defined if s not in referenced and s.startswith("_Z")]
    if not candidates:
        return []
    demangled = subprocess.run(["c++filt"], input="\n".join(candidates), capture_output=True, text=True,
                               check=False).stdout.splitlines()
    kept = []
    for mangled, pretty in zip(candidates, demangled):
        head = re.sub(r"\[abi:\w+\]", "", pretty.split("(")[0])  # functions returning std::string
        if "{lambda" in pretty or "(anonymous namespace)" in head or "operator" in head:
            continue
        name = head.split("::")[-1].split("<")[0].strip()
        if not name or name.startswith("~") or is_exported(name, exported):
            continue
        if name.startswith("_") or not re.match(r"^\w+$", name):
            continue
        if head.split("::")[-2:-1] == [name]:
            continue  # a constructor
        if defined[mangled].startswith("src/api/"):
            continue  # the host interface
        kept.append((defined[mangled], head, name))
    index = UseIndex(sources, [name for _, _, name in kept])
    return [(where, head) for where, head, name in kept if name not in index.used]


HEADER_BODY = re.compile(
    r"^\s*(?:template\s*<[^>]*>\s*)?(?:(?:static|virtual|inline|explicit|constexpr|friend)\s+)*"
    r"[\w:<>,\*&\s]+?[\s\*&](\w+)\s*\([^;{}]*\)\s*(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?(?:final\s*)?\{"
)


CLASS_HEAD = re.compile(r"^(?:class|struct)\s+(?:\[\[\w+\]\]\s+)?(\w+)(?:\s+final)?\s*(?::[^;]*)?\{?\s*$")


def header_pass(sources, callers):
    found = []
    pending = []
    for path, text in sources.items():
        if not path.endswith((".h", ".hpp")) or path.startswith("src/api/"):
            continue
        owner = ""
        for line in strip_comments(text).split("\n"):
            c = CLASS_HEAD.match(line)
            if c:
                owner = c.group(1)
            elif line.startswith("};"):
                owner = ""
            m = HEADER_BODY.match(line)
            if not m:
                continue
            name = m.group(1)
            if name in ("if", "for", "while", "switch", "return", "operator") or name.startswith("operator"):
                continue
            stem = os.path.splitext(os.path.basename(path))[0]
            if name == stem or re.search(r"\b(class|struct)\s+" + re.escape(name) + r"\b", text):
                continue  # a constructor
            pending.append((path, name, owner + "::" + name if owner else name))
    index = UseIndex(callers, [name for _, name, _ in pending])
    found = [(path, qualified) for path, name, qualified in pending if name not in index.used]
    return found


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    sources = {p: strip_comments(t) for p, t in read_sources().items()}
    # The benchmarks, fuzzers and tools call into src/ as a host does; tests do not count.
    callers = dict(sources)
    for extra in ("bench", "fuzz", "tools"):
        top = os.path.join(ROOT, extra)
        if os.path.isdir(top):
            callers.update({p: strip_comments(t) for p, t in read_sources(top).items()})
    exported = set()
    exports = os.path.join(SRC, "api", "exports.map")
    if os.path.isfile(exports):
        text = strip_comments(open(exports, encoding="utf-8").read())
        glob = re.search(r"global:(.*?)(?:local:|\})", text, flags=re.S)
        exported = set(re.findall(r"([A-Za-z_][\w*?]*)\s*;", glob.group(1) if glob else ""))
    found = sorted(set(library_pass(build, callers, exported) + header_pass(sources, callers)))
    kept = [(where, name, kept_reason(name)) for where, name in found if kept_reason(name)]
    found = [(where, name) for where, name in found if not kept_reason(name)]
    for where, name in found:
        print(f"{where}: {name}")
    print(f"{len(found)} function(s) defined and called by nothing but tests")
    print(f"kept ({len(kept)}), only tests call them:")
    for where, name, why in kept:
        print(f"  {where}: {name} ({why})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
