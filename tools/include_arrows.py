#!/usr/bin/env python3
"""Include arrows between the folders of a library, checked against its floors.

A library's folders stand on floors, lowest first. A file may include files of its own floor
and of the floors below it; an include of a higher floor is an arrow that runs back up, and it
is what turns a library's parts into one knot that can only be understood (and built) whole.

  tools/include_arrows.py                 print every arrow that runs back up, and a count
  tools/include_arrows.py --all           print every arrow between folders, counted
  tools/include_arrows.py --check         exit 1 when a library has more arrows back up than
                                          its allowance (the build's layering check runs this)

Folders not named by any floor (tests/, fuzz/) are not checked; a file belongs to the longest
floor folder that holds it.
"""

import pathlib
import re
import sys

# Lowest floor first. Folders on one floor may include each other.
FLOORS = {
    "local_authoring": {
        "allowance": 0,
        "floors": [
            ["core"],          # errors, value rules, listing, project paths, atomic files, state record
            ["assets"],
            ["documents"],     # world and manifest files, draft records, the document gate
            ["project"],       # folder, lock, session, commit journal, registered projects
            ["library"],       # avatar sets, prefabs, the scene library
            ["editing"],       # draft saving, deletions, the arrangement of objects
            ["api"],           # the routes, the route table and the request cycle
            ["archive"],
            ["mcp"],
        ],
    },
    "domain": {
        "allowance": 2,
        "floors": [
            ["session"],       # the state read by key, its errors and counters, the command's context and
                               # payload rules, the document check, audit records, asset choice, dice job status
            ["objects"],       # the object tree: effective objects, world matrices, objects in a scene, items
            ["authoring"],     # the world document's queries: scene order, the scene library, the starter world
            ["leases"],        # leases on objects and resources
            ["participants"],  # records, roles, joining, scene presence, blocks, personal data, items
            ["scenes"],        # scene runtime, order and audio, spawn points, activation and its selections
            ["characters"],    # characters, avatars, privacy, audiences and handout sharing, voice groups
            ["handouts"],      # the handout commands
            ["materials"],     # material textures and the asset checks of values
            ["projection"],    # what each participant is shown: session views, messages, manual controls
            ["automation"],    # the gimmicks' session side: clocks, timers, timelines, performances,
                               # presentations and effects, external events, playback freezing, the preview
            ["chat"],          # chat lines, channels, messages, dice and sealed posts
            ["authoring/editing"],  # edits and leases on the document, which reach through the rooms
            ["browser_host"],  # the host's areas, physics, presence, item drops and tick
            ["lifecycle"],     # starting a session from a draft, and leaving it
            ["admission"],     # the gate every operation passes, the game commands, a draft's command
            ["browser_host/hosting"],  # the hosted session, which hands each operation to admission
        ],
    },
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def folder_of(library, relative, floor_of):
    """The floor folder that holds a path inside the library, or None."""
    best = None
    for folder in floor_of:
        if relative == folder or relative.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def arrows(root, library, floors):
    floor_of = {folder: level for level, group in enumerate(floors) for folder in group}
    found = []
    for path in sorted((root / library).rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h", ".c") or not path.is_file():
            continue
        relative = path.relative_to(root / library).as_posix()
        source = folder_of(library, relative, floor_of)
        if source is None:
            continue
        for target_path in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if not target_path.startswith(library + "/"):
                continue
            target = folder_of(library, target_path[len(library) + 1:], floor_of)
            if target is None or target == source:
                continue
            found.append((source, target, floor_of[target] > floor_of[source],
                          f"{library}/{relative}", target_path))
    return found


def main(argv):
    root = pathlib.Path(__file__).resolve().parent.parent
    show_all = "--all" in argv
    check = "--check" in argv
    over = False
    for library, declared in FLOORS.items():
        found = arrows(root, library, declared["floors"])
        up = sorted({(s, t) for s, t, is_up, _, _ in found if is_up})
        if show_all:
            pairs = {}
            for s, t, is_up, _, _ in found:
                pairs[(s, t)] = pairs.get((s, t), 0) + 1
            for (s, t), n in sorted(pairs.items()):
                print(f"{library}: {s} -> {t} ({n}){'  UP' if (s, t) in up else ''}")
        for s, t, is_up, file, target in found:
            if is_up and not check:
                print(f"{library}: {s} -> {t}: {file} includes {target}")
        print(f"{library}: {len(up)} arrows back up (allowance {declared['allowance']})")
        if len(up) > declared["allowance"]:
            over = True
            if check:
                for s, t in up:
                    print(f"  {s} -> {t}")
    return 1 if check and over else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
