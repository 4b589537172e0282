#!/usr/bin/env python3
"""Plans a target's batches: which of its sources the build compiles in one
compiler run. Names a source keeps to itself (inside `namespace {`, or
`static` at namespace scope) would collide with the same name of another
source in the batch, so no two sources that share such a name share a batch;
a source whose own name is also a project header's goes last in its batch,
and one with a namespace-wide using-directive compiles alone.

  unity_batches.py <size> <sources file> <plan file> <index file> <header folder>...
    reads one source path a line, writes `<batch>\t<path>` lines; the index
    file keeps what each file declares between runs
"""
import json
import os
import re
import sys

IDENT = re.compile(r"[A-Za-z_]\w*")
KEYWORDS = {
    "const", "constexpr", "consteval", "constinit", "static", "inline", "extern", "thread_local",
    "volatile", "unsigned", "signed", "long", "short", "int", "char", "bool", "double", "float",
    "void", "auto", "struct", "class", "enum", "union", "typename", "template", "operator",
    "noexcept", "override", "final", "mutable", "explicit", "friend", "virtual", "return",
    "decltype", "requires", "using", "namespace", "typedef", "alignas", "std", "vessa",
    "if", "for", "while", "switch", "catch", "sizeof", "case", "default", "else", "do", "try",
}


LEXEMES = re.compile(r"""
    //[^\n]*
  | /\*.*?\*/
  | (?<![\w])R"([^(\s]*)\(.*?\)\1"
  | "(?:\\.|[^"\\\n])*"
  | (?<![\w])'(?:\\.|[^'\\\n])+'
  | ^[ \t]*\#(?:\\\n|[^\n])*
""", re.S | re.M | re.X)


def strip(text):
    """Removes comments, string and character literals and preprocessor lines,
    keeping line breaks so positions stay meaningful."""
    def blank(m):
        lexeme = m.group(0)
        if lexeme[0] in "\"'R":
            return '""' + "\n" * lexeme.count("\n")
        return "\n" * lexeme.count("\n")
    return LEXEMES.sub(blank, text)


def declared_name(head):
    """The name a namespace-scope statement declares, from its text up to
    the first `(`, `=`, `{`, `[` or `;` outside angle brackets."""
    head = re.sub(r"\[\[[^\]]*\]\]", " ", head)
    head = head.strip()
    if not head or head.startswith(("using namespace", "namespace", "friend", "static_assert", "extern \"")):
        return None
    m = re.match(r"using\s+[\w:]*::\s*([A-Za-z_]\w*)\s*;?$", head)
    if m:
        return m.group(1)  # a using-declaration declares the name here too
    m = re.match(r"(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+([A-Za-z_]\w*)", head, re.S)
    if m:
        return m.group(1)
    m = re.match(r"using\s+([A-Za-z_]\w*)\s*=", head)
    if m:
        return m.group(1)
    if "operator" in head:
        return None
    depth = 0
    cut = len(head)
    for i, c in enumerate(head):
        if c == "<":
            depth += 1
        elif c == ">":
            depth = max(0, depth - 1)
        elif depth == 0 and c in "(={[;":
            cut = i
            break
    words = IDENT.findall(head[:cut])
    if not words:
        return None
    name = words[-1]
    if re.fullmatch(r"[A-Z][A-Z0-9_]*", name) and "_" in name or name.isupper() and len(name) > 1:
        return None  # a macro's use, such as a test's head
    before = head[:cut].rstrip()
    if before.endswith("::" + name) or name in KEYWORDS:
        return None  # a member defined out of its class, or no name
    return name


PUNCTUATION = re.compile(r"[{};=]")
BRACKETS = re.compile(r"[(){}\[\];,]")


def declarations(text):
    """The names a source (stripped of comments, literals and preprocessor
    lines) declares at namespace scope: those it keeps to itself, and the
    others."""
    names = (set(), set())
    # A stack of scopes: "anon", "ns" or "block"; statements are read in
    # namespace scopes only.
    stack = []
    blocks = 0  # how many of the stack's scopes are blocks
    stmt_start = 0
    skip_to = 0
    for m in PUNCTUATION.finditer(text):
        i = m.start()
        if i < skip_to:
            continue
        c = text[i]
        in_namespace = blocks == 0
        if c == "{":
            head = text[stmt_start:i]
            if in_namespace:
                found = re.search(r"\bnamespace\s*([A-Za-z_][\w:]*)?\s*$", head)
                if found or re.search(r'\bextern\s*""\s*$', head):
                    stack.append("ns:" + found.group(1) if found and found.group(1) else "ns:" if not found else "anon")
                    stmt_start = i + 1
                    continue
                record(head, stack, names)
            stack.append("block")
            blocks += 1
        elif c == "}":
            if stack:
                kind = stack.pop()
                if kind == "block":
                    blocks -= 1
                if blocks == 0:
                    stmt_start = i + 1
                    # `struct X {...};` and `int a[] = {...};` end at their `;`
                    if kind == "block":
                        rest = re.match(r"\s*[;,]", text[i + 1:i + 200])
                        if rest:
                            stmt_start = i + 1 + rest.end()
        elif c == ";":
            if in_namespace:
                record(text[stmt_start:i], stack, names)
                stmt_start = i + 1
        elif in_namespace and text[i + 1:i + 2] != "=" and text[i - 1:i] not in "<>!=":
            # `constexpr Table kTable = {...};`: the name is before the `=`;
            # what follows up to the `;` is the initialiser. A default
            # argument or template argument is no initialiser.
            head = text[stmt_start:i]
            if head.count("(") != head.count(")") or head.count("<") > head.count(">") or \
                    head.rstrip().endswith("operator"):
                continue
            name = declared_name(head + ";")
            if name:
                keep(names, name, head, stack)
            depth = 0
            end = len(text)
            for b in BRACKETS.finditer(text, i + 1):
                ch = b.group(0)
                if ch in "({[<":
                    depth += 1
                elif ch in ")}]>":
                    depth -= 1
                elif ch == "," and depth <= 0 and name:
                    # `constexpr double a = 1, b = 2;` declares b as well
                    more = re.match(r"\s*([A-Za-z_]\w*)\s*[=,;{]", text[b.end():b.end() + 200])
                    if more:
                        keep(names, more.group(1), head, stack)
                elif ch == ";" and depth <= 0:
                    end = b.start()
                    break
            skip_to = end + 1
            stmt_start = end + 1
    return names


def is_local(head, stack):
    return "anon" in stack or re.search(r"(^|\s)static\s", " " + head) is not None


def keep(names, name, head, stack):
    """Sorts a declared name: file-local, or shared when it is declared
    straight in the project's namespace (or the global one), where code of
    any source finds it without naming a namespace."""
    if is_local(head, stack):
        names[0].add(name)
    elif "::".join(s[3:] for s in stack if s.startswith("ns:") and s[3:]) in ("", "vessa"):
        names[1].add(name)


def record(head, stack, names):
    name = declared_name(head)
    if name:
        keep(names, name, head, stack)


# A using-directive (or `using enum`) at namespace scope holds for the rest
# of the batch, and what it brings in is hidden by a file-local name of an
# earlier source, so a source that has one is compiled alone. (Namespace
# scope is not indented here; the standard literals are harmless anywhere.)
LEAKING_DIRECTIVE = re.compile(r"^using\s+(?:namespace\s+(?!std::\w*literals)|enum\s+)[\w:]+\s*;", re.M)


def leaks(text):
    return LEAKING_DIRECTIVE.search(text) is not None


class Index:
    """What each file declares, kept between runs by modification time."""

    def __init__(self, path):
        self.path = path
        self.entries = {}
        self.changed = True
        # What an older version of this reader found does not count.
        st = os.stat(__file__)
        self.reader = [st.st_mtime_ns, st.st_size]
        try:
            with open(path, encoding="utf-8") as f:
                kept = json.load(f)
            if kept.get("reader") == self.reader:
                self.entries = kept["entries"]
                self.changed = False
        except (OSError, ValueError, KeyError, AttributeError):
            pass

    def get(self, path):
        st = os.stat(path)
        stamp = [st.st_mtime_ns, st.st_size]
        entry = self.entries.get(path)
        if entry is None or entry["stamp"] != stamp:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = strip(f.read())
            local, shared = declarations(text)
            entry = {"stamp": stamp, "local": sorted(local), "shared": sorted(shared), "leaks": leaks(text)}
            self.entries[path] = entry
            self.changed = True
        return entry

    def save(self):
        if self.changed:
            with open(self.path + ".tmp", "w", encoding="utf-8") as f:
                json.dump({"reader": self.reader, "entries": self.entries}, f)
            os.replace(self.path + ".tmp", self.path)


def header_names(index, roots):
    names = set()
    for root in roots:
        for dirpath, _, filenames in os.walk(root):
            for name in filenames:
                if name.endswith(".h"):
                    names.update(index.get(os.path.join(dirpath, name))["shared"])
    return names


def plan(index, paths, size, shared):
    """First fit: each source joins the first batch that has room and no
    file-local name of its own, else opens a new one. A source whose
    file-local name is also a header's name would hide that name from code
    after it in a batch, so it goes last, one such source per batch. Sources
    keep their order inside a batch otherwise."""
    batches = []
    for path in paths:
        entry = index.get(path)
        if entry["leaks"]:
            batches.append({"paths": [path], "names": None, "last": None})
            continue
        names = set(entry["local"])
        hides = bool(names & shared)
        for batch in batches:
            if batch["names"] is None or batch["names"] & names or (hides and batch["last"]):
                continue
            if len(batch["paths"]) + (batch["last"] is not None) < size:
                break
        else:
            batch = {"paths": [], "names": set(), "last": None}
            batches.append(batch)
        if hides:
            batch["last"] = path
        else:
            batch["paths"].append(path)
        batch["names"] |= names
    for batch in batches:
        if batch["last"]:
            batch["paths"].append(batch["last"])
    return batches


def main():
    if len(sys.argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    size = int(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        paths = [line.strip() for line in f if line.strip()]
    index = Index(sys.argv[4])
    shared = header_names(index, sys.argv[5:])
    batches = plan(index, paths, size, shared)
    index.save()
    with open(sys.argv[3], "w", encoding="utf-8") as out:
        for number, batch in enumerate(batches):
            for path in batch["paths"]:
                out.write(f"{number}\t{path}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
