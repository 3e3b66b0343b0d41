#!/usr/bin/env python3
"""Include arrows between the rooms of a library, checked against its floors.

A library's rooms are its top-level folders, and they stand on floors, lowest first. A file may
include files of its own floor and of the floors below it; an include of a higher floor is an
arrow that runs back up. Rooms that include each other, directly or round a circle, form a knot
that can only be understood (and built) whole; a knot is counted by its rooms.

  tools/include_arrows.py                 print every arrow that runs back up, the knots, and counts
  tools/include_arrows.py --all           print every arrow between rooms, counted
  tools/include_arrows.py --check         exit 1 when a library has more arrows back up than its
                                          allowance, a knot of more rooms than it allows, a folder
                                          no floor names or a room that is no top-level folder (the
                                          build's layering check runs this)

Rooms are top-level folders only, so that no floor hides inside another room's folder. The
folders a library leaves unchecked (tests/, fuzz/) are named too.
"""

import pathlib
import re
import sys

# Lowest floor first. Rooms on one floor may include each other. "allowance" is the number of
# room pairs with arrows back up a library may keep, "largest_knot" the most rooms a knot may hold.
FLOORS = {
    "local_authoring": {
        "allowance": 0,
        "largest_knot": 1,
        "unchecked": ["tests"],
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
        "allowance": 1,
        "largest_knot": 2,
        "unchecked": ["tests", "fuzz"],
        "floors": [
            ["session"],       # the state read by key, its errors and counters, the command's context and
                               # payload rules, the document check, audit records, asset choice, dice job status
            ["objects"],       # the object tree: effective objects, world matrices, objects in a scene, items
            ["world"],         # the world document's queries: scene order, the scene library, the starter world
            ["leases"],        # leases on objects and resources
            ["participants"],  # records, roles, joining, scene presence, blocks, personal data, items,
                               # audiences and who may see what, handout sharing, voice channels
            ["scenes"],        # scene runtime, order and audio, spawn points, activation and its selections
            ["characters"],    # characters, avatars, privacy, voice groups
            ["handouts"],      # the handout commands
            ["materials"],     # material textures and the asset checks of values
            ["projection"],    # what each participant is shown: session views, messages, manual controls
            ["automation"],    # the gimmicks' session side: clocks, timers, timelines, performances,
                               # presentations and effects, external events, playback freezing, the preview
            ["chat"],          # chat lines, channels, messages, dice and sealed posts
            ["editing"],       # edits and leases on the document, which reach through the rooms
            ["browser_host"],  # the host's areas, physics, presence, item drops and tick
            ["lifecycle"],     # starting a session from a draft, and leaving it
            ["admission"],     # the gate every operation passes, the game commands, a draft's command
            ["hosting"],       # the hosted session, which hands each operation to admission
        ],
    },
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def arrows(root, library, floors):
    """Every include of a file in one room of a file in another, with whether it runs back up."""
    floor_of = {room: level for level, group in enumerate(floors) for room in group}
    found = []
    for path in sorted((root / library).rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h", ".c") or not path.is_file():
            continue
        relative = path.relative_to(root / library)
        if len(relative.parts) < 2 or relative.parts[0] not in floor_of:
            continue
        source = relative.parts[0]
        for target_path in INCLUDE.findall(path.read_text(encoding="utf-8")):
            parts = target_path.split("/")
            if len(parts) < 3 or parts[0] != library or parts[1] not in floor_of or parts[1] == source:
                continue
            target = parts[1]
            found.append((source, target, floor_of[target] > floor_of[source],
                          f"{library}/{relative.as_posix()}", target_path))
    return found


def misnamed_folders(root, library, declared):
    """What the floors and the folders disagree on: a top-level folder holding sources that
    neither a floor nor the unchecked list names, and a room that is no top-level folder."""
    named = {room for group in declared["floors"] for room in group} | set(declared["unchecked"])
    found = [f"{path.name}/ is on no floor" for path in sorted((root / library).iterdir())
             if path.is_dir() and path.name not in named
             and any(p.suffix in (".hpp", ".cpp", ".h", ".c") for p in path.rglob("*"))]
    found += [f"{room} is no top-level folder" for group in declared["floors"] for room in group
              if "/" in room or not (root / library / room).is_dir()]
    return found


def knots(pairs):
    """The rooms that reach each other through arrows, each knot of two or more sorted by name."""
    rooms = sorted({room for pair in pairs for room in pair})
    after = {room: sorted(t for s, t in pairs if s == room) for room in rooms}
    # Tarjan's strongly connected components, walked without recursion.
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    for start in rooms:
        if start in index:
            continue
        walk = [(start, iter(after[start]))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while walk:
            room, rest = walk[-1]
            step = next(rest, None)
            if step is not None:
                if step not in index:
                    index[step] = low[step] = len(index)
                    stack.append(step)
                    on_stack.add(step)
                    walk.append((step, iter(after[step])))
                elif step in on_stack:
                    low[room] = min(low[room], index[step])
                continue
            walk.pop()
            if walk:
                low[walk[-1][0]] = min(low[walk[-1][0]], low[room])
            if low[room] == index[room]:
                knot = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    knot.append(member)
                    if member == room:
                        break
                if len(knot) > 1:
                    found.append(sorted(knot))
    return sorted(found, key=lambda knot: (-len(knot), knot))


def main(argv):
    root = pathlib.Path(__file__).resolve().parent.parent
    show_all = "--all" in argv
    check = "--check" in argv
    over = False
    for library, declared in FLOORS.items():
        found = arrows(root, library, declared["floors"])
        pairs = {}
        for s, t, _, _, _ in found:
            pairs[(s, t)] = pairs.get((s, t), 0) + 1
        up = sorted({(s, t) for s, t, is_up, _, _ in found if is_up})
        if show_all:
            for (s, t), n in sorted(pairs.items()):
                print(f"{library}: {s} -> {t} ({n}){'  UP' if (s, t) in up else ''}")
        for s, t, is_up, file, target in found:
            if is_up and not check:
                print(f"{library}: {s} -> {t}: {file} includes {target}")
        tangled = knots(pairs)
        for knot in tangled:
            inside = sum(1 for s, t in pairs if s in knot and t in knot)
            print(f"{library}: knot of {len(knot)} rooms, {inside} arrows: {', '.join(knot)}")
        largest = max((len(knot) for knot in tangled), default=1)
        print(f"{library}: {len(up)} arrows back up (allowance {declared['allowance']}), "
              f"largest knot {largest} rooms (allowance {declared['largest_knot']})")
        if len(up) > declared["allowance"]:
            over = True
            if check:
                for s, t in up:
                    print(f"  {s} -> {t}")
        if largest > declared["largest_knot"]:
            over = True
        for disagreement in misnamed_folders(root, library, declared):
            over = True
            print(f"{library}: {disagreement}")
    return 1 if check and over else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
