#!/usr/bin/env python3
"""Fails when a text of the sources has no finished translation in every .ts file.

usage: check-translations.py LUPDATE SOURCE... -- TS...

Runs lupdate over the sources (files or folders) into temporary copies of the .ts files, so a
text added since the files were last updated shows up as unfinished, and reads the copies: every
message needs a translation that is not marked unfinished, with no empty plural form, keeping
the source's %1..%99 placeholders and, for a plural text, %n. The .ts files themselves are left
as they are; the update_translations build target updates them.
"""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

# The options the build's lupdate target passes (src/app/CMakeLists.txt).
LUPDATE_OPTIONS = ["-no-obsolete", "-locations", "none", "-silent"]
NUMBERED = re.compile(r"%(\d{1,2})")


def placeholders(text: str):
    return sorted(set(NUMBERED.findall(text)))


def message_problems(message, numerus: bool):
    source = message.findtext("source") or ""
    translation = message.find("translation")
    if translation is None:
        yield "no translation"
        return
    kind = translation.get("type")
    if kind in ("vanished", "obsolete"):
        return
    if kind == "unfinished":
        yield "untranslated" if not "".join(translation.itertext()).strip() else "unfinished"
        return
    forms = ([form.text or "" for form in translation.findall("numerusform")]
             if numerus else [translation.text or ""])
    if not forms or any(not form.strip() for form in forms):
        yield "empty translation"
        return
    for form in forms:
        if placeholders(form) != placeholders(source):
            yield f"placeholders differ: {form!r}"
    if numerus and "%n" in source and not any("%n" in form for form in forms):
        yield "the count %n is missing"


def problems(ts_file: pathlib.Path, shown_name: str):
    root = ElementTree.parse(ts_file).getroot()
    for context in root.iter("context"):
        name = context.findtext("name") or ""
        for message in context.iter("message"):
            numerus = message.get("numerus") == "yes"
            for problem in message_problems(message, numerus):
                source = message.findtext("source") or ""
                yield f"{shown_name}: {name}: {source!r}: {problem}"


def main(argv):
    if "--" not in argv or len(argv) < 4:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    split = argv.index("--")
    lupdate, sources, ts_files = argv[1], argv[2:split], argv[split + 1:]
    if not sources or not ts_files:
        print("need at least one source and one .ts file", file=sys.stderr)
        return 2
    includes = []
    for source in sources:
        if pathlib.Path(source).is_dir():
            includes += ["-I", source]

    found = []
    with tempfile.TemporaryDirectory() as folder:
        copies = []
        for ts in ts_files:
            copy = pathlib.Path(folder) / pathlib.Path(ts).name
            shutil.copyfile(ts, copy)
            copies.append(copy)
        run = subprocess.run([lupdate, *LUPDATE_OPTIONS, *includes, *sources, "-ts",
                              *map(str, copies)], capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stdout + run.stderr, file=sys.stderr)
            print("lupdate failed", file=sys.stderr)
            return 1
        for ts, copy in zip(ts_files, copies):
            found += problems(copy, pathlib.Path(ts).name)

    for problem in found:
        print(problem, file=sys.stderr)
    if found:
        print(f"{len(found)} texts lack a finished translation; build the update_translations "
              "target, then translate them", file=sys.stderr)
        return 1
    print(f"every text is translated in {len(ts_files)} languages")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
