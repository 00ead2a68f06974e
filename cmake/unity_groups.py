#!/usr/bin/env python3
"""Groups C++ sources into unity batches that can be compiled as one.

A unity build compiles several sources as one translation unit, so names
that each source keeps to itself (an anonymous namespace's members, static
functions and variables at namespace scope) meet: two alike fail to compile,
and two functions of one name but different parameters become overloads
that a call may choose between differently than in the source's own
translation unit. Such a name also joins the overloads of a call in
another source of the batch to a function of that name declared in a
header, and could be chosen there instead. Classes defined in a source's
named namespace meet too. This script reads each source, lists those names
and the names it uses unqualified, and puts sources where one's own names
are among the other's into different batches, at most --batch sources in
each, in the order given.

Output: one line per source, "<batch number> <path>".
"""

import argparse
import re
import sys


def strip_code(src):
    """The source without comments, string and character literals and
    preprocessor lines, so that braces and semicolons are the code's own."""
    out = []
    i = 0
    n = len(src)
    while i < n:
        c = src[i]
        if src.startswith("//", i):
            j = src.find("\n", i)
            i = n if j < 0 else j
            continue
        if src.startswith("/*", i):
            j = src.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
            continue
        if c == "#":
            k = i - 1
            while k >= 0 and src[k] in " \t":
                k -= 1
            if k < 0 or src[k] == "\n":
                j = i
                while True:
                    j = src.find("\n", j)
                    if j < 0:
                        j = n
                        break
                    if src[j - 1] == "\\":
                        j += 1
                        continue
                    break
                i = j
                continue
        if c == "R" and src.startswith('R"', i) and (i == 0 or not (src[i - 1].isalnum() or src[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', src[i:])
            if m:
                end = ")" + m.group(1) + '"'
                j = src.find(end, i)
                i = n if j < 0 else j + len(end)
                out.append('""')
                continue
        if c == "'" and i > 0 and src[i - 1].isalnum() and i + 1 < n and src[i + 1].isalnum():
            # a digit separator (1'000)
            i += 1
            continue
        if c in "\"'":
            j = i + 1
            while j < n and src[j] != c:
                if src[j] == "\\":
                    j += 1
                j += 1
            out.append('""' if c == '"' else "' '")
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out)


TYPE_HEAD = re.compile(r"(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+(?:class|struct))?)\s+(?:\[\[.*?\]\]\s*)?(\w+(?:::\w+)*)")
STATIC_HEAD = re.compile(r"(?:static|inline\s+static|static\s+inline|static\s+constexpr|constexpr\s+static)\b")


def declared_name(statement):
    """The name a namespace-scope declaration or definition introduces, or
    None."""
    t = " ".join(statement.split())
    if not t or t.startswith(("using namespace", "static_assert", "friend ", "extern template")):
        return None
    m = TYPE_HEAD.match(t)
    if m:
        return m.group(1)
    m = re.match(r"using\s+(\w+)\s*=", t)
    if m:
        return m.group(1)
    m = re.search(r"\boperator\s*(\(\)|[^\s(]+)", t)
    if m:
        return "operator" + m.group(1)
    depth = 0
    for k, ch in enumerate(t):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch in "(=[{:" and depth <= 0:
            if ch == ":" and (t[k : k + 2] == "::" or t[k - 1 : k + 1] == "::"):
                continue
            m = re.search(r"(operator\s*\S+|~?\w+)\s*$", t[:k])
            return m.group(1) if m else None
    m = re.search(r"(\w+)\s*$", t)
    return m.group(1) if m else None


def internal_names(path):
    """Names of PATH that a unity batch would let meet another source's."""
    with open(path, encoding="utf-8", errors="replace") as f:
        code = strip_code(f.read())
    scopes = []  # "anon", "named" (a named namespace or extern "C"), "other"
    statement = []
    names = set()

    def at_namespace_scope():
        return all(s == "named" for s in scopes)

    def note(text, opens_body):
        if scopes and scopes[-1] == "anon":
            name = declared_name(text)
        elif at_namespace_scope():
            t = " ".join(text.split())
            if STATIC_HEAD.match(t):
                name = declared_name(t)
            elif opens_body and TYPE_HEAD.match(t):
                name = TYPE_HEAD.match(t).group(1)
            else:
                name = None
        else:
            name = None
        if name:
            names.add(name)

    for ch in code:
        if ch == "{":
            text = " ".join("".join(statement).split())
            if re.search(r"(^|\s)namespace$", text) or text == "namespace":
                kind = "anon"
            elif re.search(r"(^|\s)(inline\s+)?namespace\s+[\w:]+$", text) or re.search(r'extern\s+""$', text):
                kind = "named"
            else:
                kind = "other"
                note(text, True)
            scopes.append(kind)
            statement = []
        elif ch == "}":
            if scopes:
                scopes.pop()
            statement = []
        elif ch == ";":
            note("".join(statement), False)
            statement = []
        else:
            statement.append(ch)
    return names


def unqualified_names(path):
    """Identifiers PATH uses other than after ".", "->" or "::", where
    another source's own name of that spelling would be found."""
    with open(path, encoding="utf-8", errors="replace") as f:
        code = strip_code(f.read())
    return set(re.findall(r"(?<![\w.:>])(?<!->)\s*\b([A-Za-z_]\w*)", code)) | {
        m for m in re.findall(r"(?<![.:>\w])\s*(operator\s*\S+?)\s*\(", code)
    }


def batches(paths, size):
    names = {p: internal_names(p) for p in paths}
    used = {p: unqualified_names(p) | names[p] for p in paths}
    groups = []  # [own names, names used, count]
    result = []
    for p in paths:
        for number, group in enumerate(groups):
            if group[2] < size and not (group[0] & used[p]) and not (group[1] & names[p]):
                break
        else:
            number = len(groups)
            groups.append([set(), set(), 0])
            group = groups[number]
        group[0] |= names[p]
        group[1] |= used[p]
        group[2] += 1
        result.append((number, p))
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--batch", type=int, default=8, help="most sources in one batch")
    parser.add_argument("--show-names", action="store_true", help="also list each source's names, for checking")
    parser.add_argument("sources", nargs="*")
    args = parser.parse_args()
    for number, path in batches(args.sources, max(1, args.batch)):
        print(number, path)
        if args.show_names:
            print("   ", " ".join(sorted(internal_names(path))), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
