#!/usr/bin/python3
"""Reads the program's windows in a language through the accessibility bus
and the screen:
`tables DUMP LOCALE MESSAGES OUT` writes the English and the locale's texts
of every message (read through catalogue_dump) to OUT, with the English
texts the locale must not show: those its table words differently and that
are no text of the locale's own;
`check TABLES STEP OUT [cut-off]` prints each English text left on screen,
each text holding a character of the other Chinese script, and each label
outside its window or over a sibling, one a line, fails
when there is any, and keeps what it read in OUT; with cut-off each
control a scrolled bar cuts across is told with "scrolls", which fails
nothing;
`shown ROLE TEXT` succeeds when a shown node of the role is named or reads
TEXT; `rows DIVIDER...` prints the session list's rows bottom up beside the
divider of one of those names; `summary FAULTS` prints each fault the steps
wrote once, with its steps, and fails when one is more than a note;
`menu-items` prints the names of the shown menu items, one a line;
`pixels SHOT REFERENCE TEXT...` saves the screen to SHOT and, for each text
(or "id:" and an accessible id), checks that its widget's region is painted
and differs from the same region of REFERENCE (the English run's screen of
the same step).
"""
import json
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "l10n"))
import a11y_probe  # noqa: E402
from a11y_probe import Atspi, GLib  # noqa: E402
from check_tables import CONVERSIONS, HERE as RULES  # noqa: E402

WINDOW_TITLE = "Vessa Link"
# Counts a count message is read with: enough for every plural form the
# scenes show.
COUNTS = range(0, 13)
PLACEHOLDER = re.compile(r"\{(\w+)(, *(number|plural)[^{}]*)?\}")


def dump_texts(dump, locale, lines):
    result = subprocess.run([dump, "--locale", locale], input="\n".join(lines) + "\n", capture_output=True,
                            text=True, check=True)
    return [json.loads(line) for line in result.stdout.splitlines()]


def tables(dump, locale, messages, out):
    """Fixed texts, counts read with each of COUNTS, and the other templates
    as patterns of their fixed parts."""
    english_file = json.load(open(os.path.join(messages, "en.json"), encoding="utf-8"))["messages"]
    keys = [key for key in subprocess.run([dump], input="*\n", capture_output=True, text=True,
                                          check=True).stdout.split() if key]
    lines, templates = [], []
    for key in keys:
        entry = english_file.get(key)
        arguments = entry.get("arguments", []) if isinstance(entry, dict) else []
        if not arguments:
            lines.append(key)
        elif all(argument.endswith(": int") for argument in arguments):
            lines.extend(f"{key}" + f" {count}" * len(arguments) for count in COUNTS)
        elif all(argument.endswith(": String") for argument in arguments) and not entry.get("plural"):
            templates.append(key)
    english = dump_texts(dump, "en", lines + templates)
    local = dump_texts(dump, locale, lines + templates)
    texts = {"en": {}, "local": {}}
    fixed_en, fixed_local = english[:len(lines)], local[:len(lines)]
    for line, en, own in zip(lines, fixed_en, fixed_local):
        if en is None or own is None:
            continue
        texts["en"][line] = en
        texts["local"][line] = own
    own_texts = set(texts["local"].values())
    leftovers = sorted({en for line, en in texts["en"].items()
                        if en != texts["local"][line] and en not in own_texts and en.strip()})

    def pattern(template):
        parts = PLACEHOLDER.split(template)
        fixed = "".join(parts[0::4])
        if len(re.sub(r"\W", "", fixed)) < 6:
            return None
        return "^" + "".join(re.escape(part) if index % 4 == 0 else "(.+)" for index, part in
                             enumerate(parts) if index % 4 in (0, 1)) + "$"

    patterns = []
    for key, en, own in zip(templates, english[len(lines):], local[len(lines):]):
        if en is None or own is None or en == own:
            continue
        english_pattern, own_pattern = pattern(en), pattern(own)
        if english_pattern:
            patterns.append({"key": key, "english": english_pattern, "own": own_pattern})
    json.dump({"locale": locale, "texts": texts, "leftovers": leftovers, "patterns": patterns,
               "script_allowed": allowed_in_script(locale)},
              open(out, "w", encoding="utf-8"), ensure_ascii=False, indent=1)
    print(f"{len(leftovers)} English texts and {len(patterns)} templates the {locale} table words differently")
    return 0


def program_windows():
    """The top-level windows of the application showing the main window."""
    desktop = Atspi.get_desktop(0)
    for app_index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(app_index)
        if app is None:
            continue
        try:
            windows = [app.get_child_at_index(index) for index in range(app.get_child_count())]
            if any(window is not None and window.get_name() == WINDOW_TITLE for window in windows):
                return [window for window in windows if window is not None]
        except GLib.Error:
            continue
    return []


def showing(node):
    states = node.get_state_set()
    return states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.VISIBLE)


def read_nodes():
    """Every shown node of the program's windows: role, name, text,
    description, window extents, and the indices of its window and parent."""
    found = []

    def walk(node, window_index, parent, depth, clip):
        if node is None or depth > a11y_probe.MAX_DEPTH:
            return
        try:
            if not showing(node):
                return
            box = Atspi.Component.get_extents(node, Atspi.CoordType.WINDOW)
            role = node.get_role()
            text = ""
            if role in (Atspi.Role.LABEL, Atspi.Role.TEXT) and "Text" in node.get_interfaces():
                text = Atspi.Text.get_text(node, 0, -1) or ""
            entry = {"index": len(found), "window": window_index, "parent": parent, "role": node.get_role_name(),
                     "name": node.get_name() or "", "text": text, "description": node.get_description() or "",
                     "box": [box.x, box.y, box.width, box.height], "clip": clip, "depth": depth}
            found.append(entry)
            if role in (Atspi.Role.SCROLL_PANE, Atspi.Role.VIEWPORT) and box.width > 0 and box.height > 0:
                clip = entry["box"]
            for index in range(node.get_child_count()):
                walk(node.get_child_at_index(index), window_index, entry["index"], depth + 1, clip)
        except GLib.Error:
            return

    windows = []
    for window_index, window in enumerate(program_windows()):
        try:
            if not showing(window):
                continue
            box = Atspi.Component.get_extents(window, Atspi.CoordType.SCREEN)
        except GLib.Error:
            continue
        windows.append({"name": window.get_name() or "", "role": window.get_role_name(),
                        "box": [box.x, box.y, box.width, box.height]})
        walk(window, len(windows) - 1, None, 0, None)
    return windows, found


def where(nodes, node):
    """The node's role and name and those of its named ancestors, for a
    failure message."""
    path = []
    current = node
    while current is not None and len(path) < 4:
        if current["name"] or current is node:
            path.append(f"{current['role']} {current['name'] or current['text']!r}")
        current = nodes[current["parent"]] if current["parent"] is not None else None
    return " in ".join(path)


# The list's time dividers count their sessions in the same English words
# in every language.
FIXED_ENGLISH = re.compile(r"^\d+ sessions?$")
# A row or a bar joins several messages into one name.
JOINS = re.compile(r" · |, |\n| — ")


def readings(value):
    """The whole text, then each part a row joins."""
    yield value
    parts = [part.strip() for part in JOINS.split(value)]
    if len(parts) > 1:
        yield from (part for part in parts if part)


def english_left(tables_data, nodes):
    leftovers = {text.strip() for text in tables_data["leftovers"] if len(re.sub(r"\W", "", text)) >= 2}
    patterns = [(re.compile(each["english"], re.S), re.compile(each["own"], re.S) if each["own"] else None,
                 each["key"]) for each in tables_data["patterns"]]
    own = set(tables_data["texts"]["local"].values())
    faults = []
    for node in nodes:
        told = set()
        for field in ("name", "text", "description"):
            whole = node[field].strip()
            # A tooltip that repeats the name is one text on screen.
            if whole in told:
                continue
            told.add(whole)
            known = whole in own or whole in leftovers
            for value in ([whole] if known else readings(whole)):
                if not value or value in own or FIXED_ENGLISH.match(value):
                    continue
                if value in leftovers:
                    faults.append(f"english\t{value!r} ({field} of {where(nodes, node)})")
                    continue
                for english, local, key in patterns:
                    if english.match(value) and not (local and local.match(value)):
                        faults.append(f"english\t{value!r} ({field} of {where(nodes, node)}, message {key})")
                        break
    return sorted(set(faults))


# A table in one Chinese script shows no character of the other: OpenCC's
# conversion to its own script (the word checks' CONVERSIONS) changes none,
# but for the characters its word rules allow where they stand
# (tests/l10n/<locale>/script_exceptions.json).
def allowed_in_script(locale):
    path = os.path.join(RULES, locale, "script_exceptions.json")
    if not os.path.exists(path):
        return ""
    return "".join(sorted(set("".join(json.load(open(path, encoding="utf-8")).values()))))


def other_script(tables_data, nodes):
    config = CONVERSIONS.get(tables_data["locale"])
    if config is None:
        return []
    shown = sorted({node[field].replace("\n", " ") for node in nodes for field in ("name", "text", "description")
                    if node[field].strip()})
    result = subprocess.run(["opencc", "-c", config], input="\n".join(shown) + "\n", capture_output=True, text=True)
    if result.returncode != 0:
        return [f"script\topencc -c {config} failed: {result.stderr.strip()}"]
    allowed = set(tables_data.get("script_allowed", ""))
    faults = []
    for text, converted in zip(shown, result.stdout.split("\n")):
        changed = sorted({a for a, b in zip(text, converted) if a != b} - allowed)
        if changed:
            faults.append(f"script\t{text!r} holds {''.join(changed)}, of the other script")
    return faults


LAID_OUT_ROLES = {"label", "push button", "toggle button", "text", "check box", "radio button", "combo box",
                  "menu item", "link", "entry", "spin button"}


def inside(box, frame, slack=1):
    x, y, width, height = box
    fx, fy, fwidth, fheight = frame
    return x >= fx - slack and y >= fy - slack and x + width <= fx + fwidth + slack and \
        y + height <= fy + fheight + slack


def overlap(first, second):
    ax, ay, aw, ah = first
    bx, by, bw, bh = second
    return min(ax + aw, bx + bw) - max(ax, bx), min(ay + ah, by + bh) - max(ay, by)


def in_view(node):
    """Whether the node is (nearly) whole in the view of its scrolled
    ancestor: one scrolled away, wholly or in part, is not laid out wrong."""
    if not node["clip"]:
        return True
    across, down = overlap(node["box"], node["clip"])
    _, _, width, height = node["box"]
    return across > 0 and down > 0 and across * down >= 0.9 * width * height


def layout_faults(windows, nodes, cut_off=False):
    """A label (or a control, whose text the program paints itself)
    outside its window, or over a sibling in its row. A label a
    scrolled list moved out of its view is not on screen and not checked;
    with `cut_off`, a named control a scrolled view cuts across sideways is
    told: a bar scrolls when its items do not fit, which English may not
    need at that width."""
    faults = []
    children = {}
    for node in nodes:
        if node["parent"] is not None:
            children.setdefault(node["parent"], []).append(node)
    for node in nodes:
        if node["role"] not in LAID_OUT_ROLES or not (node["name"] or node["text"]).strip():
            continue
        x, y, width, height = node["box"]
        if width <= 0 or height <= 0:
            continue
        if not in_view(node):
            continue
        _, _, window_width, window_height = windows[node["window"]]["box"]
        if not inside(node["box"], [0, 0, window_width, window_height]):
            faults.append(f"layout\t{where(nodes, node)} at {node['box']} lies outside its "
                          f"{window_width}x{window_height} window")
    for node in nodes if cut_off else []:
        if node["role"] not in LAID_OUT_ROLES or not (node["name"] or node["text"]).strip() or not node["clip"]:
            continue
        x, y, width, height = node["box"]
        clip_x, clip_y, clip_width, clip_height = node["clip"]
        if width <= 0 or height <= 0 or y >= clip_y + clip_height or y + height <= clip_y:
            continue
        if x < clip_x + clip_width - 1 < x + width - 1 or x < clip_x < x + width - 1:
            faults.append(f"scrolls\t{where(nodes, node)} at {node['box']} is cut off by its scrolled view at "
                          f"{node['clip']}")
    for siblings in children.values():
        placed = [each for each in siblings if each["role"] in LAID_OUT_ROLES and each["box"][2] > 0 and
                  each["box"][3] > 0 and (each["name"] or each["text"]).strip() and
                  in_view(each)]
        for first_index, first in enumerate(placed):
            for second in placed[first_index + 1:]:
                across, down = overlap(first["box"], second["box"])
                if across > 1 and down > 1:
                    faults.append(f"layout\t{where(nodes, first)} at {first['box']} overlaps "
                                  f"{where(nodes, second)} at {second['box']}")
    return faults


def check(tables_path, step, out, cut_off=False):
    tables_data = json.load(open(tables_path, encoding="utf-8"))
    windows, nodes = read_nodes()
    if not windows:
        print(f"{step}: no window of the program is shown")
        return 1
    json.dump({"windows": windows, "nodes": nodes}, open(out, "w", encoding="utf-8"), ensure_ascii=False)
    found = english_left(tables_data, nodes) + other_script(tables_data, nodes) + layout_faults(windows, nodes, cut_off)
    for fault in found:
        print(f"{step}\t{fault}")
    return 1 if any(not fault.startswith(NOTES) for fault in found) else 0


def shown_reading(role, wanted):
    """Whether a shown node of the role is named or reads exactly WANTED."""
    for window in program_windows():
        for node in a11y_probe.nodes(window):
            try:
                if node.get_role_name() == role and showing(node) and wanted in a11y_probe.node_text(node):
                    return 0
            except GLib.Error:
                continue
    return 1


# What is told but fails nothing: a bar that scrolls.
NOTES = ("scrolls\t",)


def summary(path):
    """The faults of every step, each once, with the steps it was seen at."""
    seen = {}
    for line in open(path, encoding="utf-8"):
        step, _, fault = line.rstrip("\n").partition("\t")
        if fault:
            seen.setdefault(fault, []).append(step)
    failing = 0
    for fault, steps in sorted(seen.items(), key=lambda item: (item[0].startswith(NOTES), item[0])):
        print(f"{fault}\n    seen at: {', '.join(steps)}")
        failing += not fault.startswith(NOTES)
    return 1 if failing else 0


def menu_items():
    for window in program_windows():
        for node in a11y_probe.nodes(window):
            try:
                if node.get_role() == Atspi.Role.MENU_ITEM and showing(node) and node.get_name():
                    print(node.get_name())
            except GLib.Error:
                continue
    return 0


# A region differs from the English one when this share of its pixels, or
# this many, do: other words, not a moved caret or a hover.
MIN_CHANGED_SHARE = 0.05
MIN_CHANGED_PIXELS = 150


def pixels(shot, reference, wanted):
    gi_pixbuf = a11y_probe.screen_pixels()
    gi_pixbuf.savev(shot, "png", [], [])
    from gi.repository import GdkPixbuf
    english = GdkPixbuf.Pixbuf.new_from_file(reference)
    screen_boxes, roles = {}, {}
    for window in program_windows():
        for node in a11y_probe.nodes(window):
            try:
                if not showing(node):
                    continue
                name, text = a11y_probe.node_text(node)
                for value in (name, text, "id:" + (node.get_accessible_id() or "")):
                    if value not in wanted:
                        continue
                    # The smallest widget reading it: the title, not the sheet it names.
                    box = a11y_probe.screen_extents(node)
                    if box[2] > 0 and box[3] > 0 and (value not in screen_boxes or
                                                      box[2] * box[3] < screen_boxes[value][2] * screen_boxes[value][3]):
                        screen_boxes[value] = box
                        roles[value] = node.get_role_name()
            except GLib.Error:
                continue
    faults = 0
    for text in wanted:
        box = screen_boxes.get(text)
        if box is None:
            print(f"pixels\t{text!r}: no shown widget reads it")
            faults += 1
            continue
        ok, described = a11y_probe.painted(gi_pixbuf, box)
        changed, total = differing(gi_pixbuf, english, box)
        share = changed / total if total else 0
        if not ok:
            print(f"pixels\t{text!r} at {box} is not painted: {described}")
            faults += 1
        elif changed < MIN_CHANGED_PIXELS and share < MIN_CHANGED_SHARE:
            print(f"pixels\t{text!r} at {box} looks as the English run: {changed} of {total} pixels differ")
            faults += 1
        else:
            # Labels alone: a button's border or a snack bar's icon is no part of the text.
            drawn, measured = (glyphs_drawn(gi_pixbuf, box, text) if roles[text] in GLYPH_ROLES else (True, ""))
            if not drawn:
                print(f"pixels\t{text!r} at {box} is not the text drawn in real glyphs: {measured}")
                faults += 1
            else:
                print(f"painted\t{text!r}: {described}; {changed} of {total} pixels differ from English; {measured}")
    return 1 if faults else 0


# The drawn text against the same string drawn offscreen by Pango in the
# theme's UI font and its fallbacks ($VESSA_UI_FAMILIES), at the size and
# weight that match best: real glyphs match it, a row of missing-glyph boxes
# does not, and matches the same string drawn with no font fallback better.
MIN_GLYPH_MATCH = 0.75
GLYPH_SIZES = range(9, 31)
GLYPH_WEIGHTS = [400, 500, 600, 700]
GLYPH_ROLES = {"label", "heading"}


def cropped(ink):
    """The part of an ink array where ink is, or None when there is none."""
    import numpy
    rows, columns = numpy.nonzero(ink.any(axis=1))[0], numpy.nonzero(ink.any(axis=0))[0]
    return ink[rows[0]:rows[-1] + 1, columns[0]:columns[-1] + 1] if len(rows) else None


def ink_of(rgb):
    """The ink of a region (a bool array): what stands apart from its most
    common colour by at least half the region's strongest contrast, without
    the rings around it (a button's border and focus ring), cropped to where
    ink is."""
    import numpy
    from scipy import ndimage
    colours, counts = numpy.unique(rgb.reshape(-1, 3), axis=0, return_counts=True)
    contrast = numpy.abs(a11y_probe.luminance(numpy.moveaxis(rgb, -1, 0)) -
                         a11y_probe.luminance(colours[counts.argmax()]))
    if contrast.max() < 0.2:
        return None
    ink = contrast >= contrast.max() / 2
    for _ in range(3):
        ink = cropped(ink)
        if ink is None:
            return None
        labels, count = ndimage.label(ink, structure=numpy.ones((3, 3)))
        ringed = False
        for index, (down, across) in enumerate(ndimage.find_objects(labels), start=1):
            # A ring spans the whole ink, side to side and top to bottom.
            if down.stop - down.start == ink.shape[0] and across.stop - across.start == ink.shape[1] and count > 1:
                ink = ink & (labels != index)
                ringed = True
        if not ringed:
            return ink
    return ink


def laid_out(context, text, families, size, weight, width=None, fallback=True, centred=False):
    """The text laid out by Pango on a cairo context in the families at a
    size in pixels, wrapped at the width, its lines flush left or centred;
    without fallback, in the first family alone, whose missing glyphs Pango
    draws as boxes."""
    import gi
    gi.require_version("Pango", "1.0")
    gi.require_version("PangoCairo", "1.0")
    from gi.repository import Pango, PangoCairo
    layout = PangoCairo.create_layout(context)
    description = Pango.FontDescription.from_string(families if fallback else families.split(",")[0])
    description.set_absolute_size(size * Pango.SCALE)
    description.set_weight(weight)
    layout.set_font_description(description)
    if width:
        layout.set_width(width * Pango.SCALE)
        layout.set_wrap(Pango.WrapMode.WORD_CHAR)
        layout.set_alignment(Pango.Alignment.CENTER if centred else Pango.Alignment.LEFT)
    if not fallback:
        attributes = Pango.AttrList()
        attributes.insert(Pango.attr_fallback_new(False))
        layout.set_attributes(attributes)
    layout.set_text(text, -1)
    return layout


def drawn_offscreen(text, families, size, weight, width, fallback=True, centred=False):
    """The ink of the text drawn black on white, wrapped at the width, and
    how many of its characters had no glyph."""
    import cairo
    import gi
    import numpy
    gi.require_version("PangoCairo", "1.0")
    from gi.repository import PangoCairo
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, max(width, 1) + 8, int(size * 4) + 8)
    context = cairo.Context(surface)
    context.set_source_rgb(1, 1, 1)
    context.paint()
    context.set_source_rgb(0, 0, 0)
    context.move_to(4, 4)
    layout = laid_out(context, text, families, size, weight, max(width, 1), fallback, centred)
    PangoCairo.show_layout(context, layout)
    surface.flush()
    data = numpy.frombuffer(surface.get_data(), dtype=numpy.uint8).reshape(surface.get_height(), surface.get_stride())
    return cropped(data[:, 1:surface.get_width() * 4:4] < 128), layout.get_unknown_glyphs_count()


def matching(screen, drawn):
    """How well two inks match (0 to 1) once scaled to one size, each pixel
    allowed a pixel's slack for antialiasing and hinting."""
    import numpy
    (height, width), (drawn_height, drawn_width) = screen.shape, drawn.shape
    if not (0.85 <= drawn_width / width <= 1.15 and 0.8 <= drawn_height / height <= 1.25):
        return 0.0
    scaled = drawn[numpy.arange(height) * drawn_height // height][:, numpy.arange(width) * drawn_width // width]

    def widened(ink):
        padded = numpy.pad(ink, 1)
        return numpy.logical_or.reduce([padded[1 + dy:1 + dy + height, 1 + dx:1 + dx + width]
                                        for dy in (-1, 0, 1) for dx in (-1, 0, 1)])
    precision = (screen & widened(scaled)).sum() / max(screen.sum(), 1)
    recall = (scaled & widened(screen)).sum() / max(scaled.sum(), 1)
    return 0.0 if precision + recall == 0 else 2 * precision * recall / (precision + recall)


def glyphs_drawn(pixbuf, box, text):
    """(whether the screen region shows the text in real glyphs, what was measured)."""
    import numpy
    x, y, width, height = box
    x0, y0 = max(x, 0), max(y, 0)
    x1, y1 = min(x + width, pixbuf.get_width()), min(y + height, pixbuf.get_height())
    channels, stride = pixbuf.get_n_channels(), pixbuf.get_rowstride()
    data = numpy.frombuffer(pixbuf.get_pixels(), dtype=numpy.uint8)
    rows = [data[row * stride + x0 * channels:row * stride + x1 * channels].reshape(-1, channels)[:, :3]
            for row in range(y0, y1)]
    return glyphs_in(numpy.stack(rows), text)


def glyphs_in(region, text):
    """(whether an RGB region shows the text in real glyphs, what was measured)."""
    families = os.environ.get("VESSA_UI_FAMILIES")
    if not families:
        return False, "no UI font named to draw it with ($VESSA_UI_FAMILIES)"
    width = region.shape[1]
    screen = ink_of(region)
    if screen is None:
        return False, "no ink to compare"
    # A label wrapped in lines breaks them at a width of its own within its
    # box: those widths are tried too. Beside each, the same text in the first
    # face alone, its missing glyphs drawn as boxes.
    rows = screen.any(axis=1)
    lines = int(rows[0]) + int(((~rows[:-1]) & rows[1:]).sum())
    widths = [width] if lines == 1 else [int(width * (5 + step) / 10) for step in range(6)]
    best, boxes = (0.0, 0, 0, width, False), 0.0
    for weight in GLYPH_WEIGHTS:
        for size in GLYPH_SIZES:
            for wrap in widths:
                for fallback in (True, False):
                    ink, unknown = drawn_offscreen(text, families, size, weight, wrap, fallback)
                    if ink is None or not (fallback or unknown):
                        continue
                    score = matching(screen, ink)
                    if fallback:
                        best = max(best, (score, size, weight, wrap, False))
                    else:
                        boxes = max(boxes, score)
    # Refined: a finer size and width, and lines centred as a centred label wraps them.
    score, size, weight, wrap, _ = best
    finer = [wrap] if lines == 1 else [int(wrap + width * step / 100) for step in range(-5, 6)]
    for size in (size - 0.5, size - 0.25, size, size + 0.25, size + 0.5) if score > 0 else ():
        for wrap in finer:
            for centred in (False, True):
                ink, _ = drawn_offscreen(text, families, size, weight, max(wrap, 1), centred=centred)
                if ink is not None:
                    best = max(best, (matching(screen, ink), size, weight, wrap, centred))
    described = (f"glyphs match {best[0]:.2f} at {best[1]} px, weight {best[2]}, {lines} line(s) "
                 f"(missing-glyph boxes {boxes:.2f})")
    return best[0] >= MIN_GLYPH_MATCH and best[0] > boxes, described


def differing(first, second, box):
    x, y, width, height = box
    x0, y0 = max(x, 0), max(y, 0)
    x1 = min(x + width, first.get_width(), second.get_width())
    y1 = min(y + height, first.get_height(), second.get_height())
    if x1 <= x0 or y1 <= y0:
        return 0, 0
    one, other = first.get_pixels(), second.get_pixels()
    stride_one, stride_other = first.get_rowstride(), second.get_rowstride()
    channels_one, channels_other = first.get_n_channels(), second.get_n_channels()
    changed = 0
    for row in range(y0, y1):
        for column in range(x0, x1):
            a = row * stride_one + column * channels_one
            b = row * stride_other + column * channels_other
            if one[a:a + 3] != other[b:b + 3]:
                changed += 1
    return changed, (x1 - x0) * (y1 - y0)


def main():
    args = sys.argv[1:]
    if len(args) == 5 and args[0] == "tables":
        return tables(*args[1:])
    Atspi.init()
    if len(args) in (4, 5) and args[0] == "check":
        return check(*args[1:4], cut_off=args[4:] == ["cut-off"])
    if len(args) == 3 and args[0] == "shown":
        return shown_reading(args[1], args[2])
    if args == ["menu-items"]:
        return menu_items()
    if len(args) == 2 and args[0] == "summary":
        return summary(args[1])
    if len(args) >= 2 and args[0] == "rows":
        # The list's rows as the main window probe reads them, beside the
        # divider of the language's name.
        import main_window_probe
        main_window_probe.DIVIDER_NAMES = set(args[1:])
        return main_window_probe.rows()
    if len(args) >= 4 and args[0] == "pixels":
        return pixels(args[1], args[2], args[3:])
    print("usage: language_probe.py tables DUMP LOCALE MESSAGES OUT | check TABLES STEP OUT [WIDTH]"
          " | shown ROLE TEXT | summary FAULTS | rows DIVIDER... | menu-items | pixels SHOT REFERENCE TEXT...", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
