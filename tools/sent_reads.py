#!/usr/bin/env python3
"""Reads of a sent command's JSON below the gate that read it.

A command is read at its gate: the browser host's submit, admission's own reading of a call that
hands it an envelope, the draft command's reading, the local API's handlers. The gate may read the
envelope as JSON (its reader, the personal data scrub, whose envelope is also the one receipts
keep and replays compare with). Below it, the command travels as its readings only
(AdmittedCommand, PayloadReading, DraftCommandReading), and the envelope kept for replay and
receipts travels beside them as the plain value the receipt stores. A reading hands out the
payload as it was sent by one name, `sent_payload` (AdmittedCommand's payload as sent, and the
payload a PayloadReading was made of); what a reading keeps of it (a field kept as sent, a key the
record does not hold, the payload kept whole where the rules say so) it copied when it was made.
(`held_fields()` writes the held fields from the payload the reading was made of; it is asked
only of readings made of such copies: a character's changes, a new character's document.)

Every use of `.sent_payload` outside the readings' own code (domain/session/command_context.*,
domain/session/payload_rules.*, domain/session/judged_reading.hpp) and outside tests is a read of the sent JSON below the gate.
The uses that stay are listed below, each with why it stays; a use in a file the list does not
name, or more uses than it counts, fails the check, and so does a listed use that is gone, so that
the list is kept to what the code does. A value handed down under another name (a handler given
the payload as a plain Json) is not found by this check: the readings are the only road down.

  tools/sent_reads.py           print every use found
  tools/sent_reads.py --check   exit 1 when the uses differ from the list (the build's tests run this)
"""

import pathlib
import re
import sys

SEARCHED = ["domain", "local_authoring", "authoring", "desktop"]
UNCHECKED = {"tests", "fuzz"}
READINGS_OWN_CODE = {
    "domain/session/command_context.hpp",
    "domain/session/command_context.cpp",
    "domain/session/payload_rules.hpp",
    "domain/session/payload_rules.cpp",
    "domain/session/judged_reading.hpp",
}
PATTERN = re.compile(r"\.sent_payload\b")

# file: (uses, why they stay); none stay
KNOWN = {}


def source_files(root):
    for library in SEARCHED:
        base = root / library
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in {".hpp", ".cpp", ".h"} or not path.is_file():
                continue
            relative = path.relative_to(root)
            if UNCHECKED.intersection(relative.parts[1:-1]):
                continue
            yield relative.as_posix(), path


def uses(root):
    found = {}
    for name, path in source_files(root):
        if name in READINGS_OWN_CODE:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            code = line.split("//", 1)[0]
            for _ in PATTERN.finditer(code):
                found.setdefault(name, []).append((number, line.strip()))
    return found


def faults(found):
    out = []
    for name, lines in sorted(found.items()):
        if name not in KNOWN:
            out.extend(f"{name}:{number}: the sent JSON is read below the gate: {text}" for number, text in lines)
        elif len(lines) > KNOWN[name][0]:
            out.append(f"{name}: {len(lines)} reads of the sent JSON, {KNOWN[name][0]} known")
            out.extend(f"  {name}:{number}: {text}" for number, text in lines)
    for name, (count, _) in sorted(KNOWN.items()):
        have = len(found.get(name, []))
        if have < count:
            out.append(f"{name}: {have} reads of the sent JSON where {count} are listed; list what is left")
    return out


def main(argv):
    root = pathlib.Path(__file__).resolve().parent.parent
    found = uses(root)
    if "--check" in argv[1:]:
        problems = faults(found)
        for problem in problems:
            print(problem)
        return 1 if problems else 0
    for name, lines in sorted(found.items()):
        why = KNOWN.get(name, (0, "not listed"))[1]
        print(f"{name}: {why}")
        for number, text in lines:
            print(f"  {number}: {text}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
