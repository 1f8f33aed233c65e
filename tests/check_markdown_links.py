"""Every relative link of the repository's Markdown files resolves: a link
to a file or folder names one that exists, and a link with #anchor names a
heading of its target (or of the same file), by the anchors GitHub makes
from headings. Links with a scheme (https:, mailto: ...) are not followed.
    check_markdown_links.py SOURCE_DIR    check every Markdown file there
    check_markdown_links.py --self-test   check the checker on small cases"""

import os
import re
import subprocess
import sys
import tempfile
import unicodedata
from pathlib import Path

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
ATX_HEADING = re.compile(r"^ {0,3}(#{1,6})[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$")
SETEXT_UNDERLINE = re.compile(r"^ {0,3}(=+|-+)[ \t]*$")
INLINE_CODE = re.compile(r"(`+)(.+?)\1")
# [text](destination) or ![alt](destination "title"), and <destination>.
INLINE_LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*(<[^>]*>|[^\s()]+)(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
HTML_ANCHOR = re.compile(r"<a\s[^>]*\b(?:id|name)\s*=\s*\"([^\"]+)\"", re.IGNORECASE)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def lines_outside_code(text):
    """(line number, line) of every line that is not inside a fenced block."""
    fence = None
    for number, line in enumerate(text.splitlines(), 1):
        opening = FENCE.match(line)
        if fence is None and opening:
            fence = opening.group(1)[0] * len(opening.group(1))
            continue
        if fence is not None:
            if line.strip().startswith(fence) and line.strip().strip(fence[0]) == "":
                fence = None
            continue
        yield number, line


def heading_text(markdown):
    """The text that a heading shows: code spans, links and emphasis undone."""
    spans = []

    def set_aside(match):
        spans.append(match.group(2).strip())
        return f"\0{len(spans) - 1}\0"

    text = INLINE_CODE.sub(set_aside, markdown)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"<[^>]+>", "", text)
    # Emphasis; an underscore inside a word (select_mid) is no emphasis.
    text = re.sub(r"(\*+)(\S(?:.*?\S)?)\1", r"\2", text)
    text = re.sub(r"(?<!\w)(_+)(\S(?:.*?\S)?)\1(?!\w)", r"\2", text)
    return re.sub("\0([0-9]+)\0", lambda m: spans[int(m.group(1))], text)


def anchor_of(text):
    """GitHub's anchor for a heading's text: lower case, every character but
    letters, digits, marks, '_', '-' and spaces dropped, spaces made '-'."""
    kept = []
    for char in text.strip().lower():
        category = unicodedata.category(char)
        if char in "-_" or category[0] in "LNM":
            kept.append(char)
        elif char == " ":
            kept.append("-")
    return "".join(kept)


def anchors(text):
    """Every anchor of a Markdown text; repeated headings get -1, -2 ..."""
    found = set()
    counts = {}
    previous = None
    for _, line in lines_outside_code(text):
        heading = ATX_HEADING.match(line)
        title = heading.group(2) if heading else None
        if title is None and previous and SETEXT_UNDERLINE.match(line) and "|" not in previous:
            title = previous.strip()
        if title is not None:
            base = anchor_of(heading_text(title))
            count = counts.get(base, 0)
            counts[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
        found.update(HTML_ANCHOR.findall(line))
        previous = line if line.strip() and not heading else None
    return found


def links(text):
    """(line number, destination) of every link outside code."""
    for number, line in lines_outside_code(text):
        plain = INLINE_CODE.sub("", line)
        for match in INLINE_LINK.finditer(plain):
            yield number, match.group(1).strip("<>")
        definition = REFERENCE_DEFINITION.match(plain)
        if definition:
            yield number, definition.group(1).strip("<>")


def broken_links(root, files):
    """'FILE:LINE: LINK: what is wrong' for each link that does not resolve."""
    problems = []
    cache = {}

    def anchors_of(path):
        if path not in cache:
            cache[path] = anchors(path.read_text(encoding="utf-8"))
        return cache[path]

    for path in files:
        for number, destination in links(path.read_text(encoding="utf-8")):
            if SCHEME.match(destination) or destination.startswith("//"):
                continue
            target, _, anchor = destination.partition("#")
            where = f"{path.relative_to(root)}:{number}: {destination}"
            resolved = (path.parent / target).resolve() if target else path
            if not resolved.exists():
                problems.append(f"{where}: no file {target}")
            elif anchor and resolved.suffix.lower() == ".md":
                if anchor not in anchors_of(resolved):
                    problems.append(f"{where}: no heading #{anchor} in {resolved.name}")
            elif anchor and resolved.is_dir():
                problems.append(f"{where}: #{anchor} on a folder")
    return problems


def in_environment(root, path):
    """Whether a file lies in a Python virtual environment made inside the
    tree (python3 -m venv env), whose packages' files are not ours."""
    folder = path.parent
    while folder != root and root in folder.parents:
        if (folder / "pyvenv.cfg").exists():
            return True
        folder = folder.parent
    return False


def markdown_files(root):
    """The Markdown files of the repository: git's list where there is one
    (tracked and new files, not the ignored build folders), else a walk
    that leaves out hidden and build folders; never those of a virtual
    environment."""
    try:
        listed = subprocess.run(
            ["git", "-C", str(root), "ls-files", "--cached", "--others", "--exclude-standard",
             "-z", "--", "*.md"],
            check=True, capture_output=True).stdout.decode("utf-8")
        found = [root / name for name in listed.split("\0") if name and (root / name).exists()]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for folder, subfolders, names in os.walk(root):
            subfolders[:] = [s for s in subfolders if not s.startswith((".", "build"))]
            found += [Path(folder) / n for n in names if n.endswith(".md")]
    return sorted(path for path in found if not in_environment(root, path))


def self_test():
    """The checker finds each kind of broken link and passes the good ones."""
    cases = [
        # (files, how many broken links)
        ({"a.md": "# Top\n[b](b.md) [self](#top) [web](https://example.org/x#y)\n"}, 1),
        ({"a.md": "[b](b.md#the-mrmr-command)\n", "b.md": "## The `mrmr` command\n"}, 0),
        ({"a.md": "[b](b.md#the-mrmr-command)\n", "b.md": "## The mrmr commands\n"}, 1),
        ({"a.md": "[x](#the-estimators-arithmetic) [y](#several-processes-and-hosts-mpi)\n"
                  "### The estimator's arithmetic\n## Several processes and hosts (MPI)\n"}, 0),
        ({"a.md": "[2nd](#usage-1) [3rd](#usage-2)\n# Usage\n## Usage\n"}, 1),
        ({"a.md": "[s](#setext-title)\n\nSetext title\n------------\n"}, 0),
        ({"a.md": "```\n[in code](missing.md)\n# not a heading\n```\n[c](#not-a-heading)\n"}, 1),
        ({"a.md": "`[in code](missing.md)` [d](sub/) [e](sub/#x)\n", "sub/f.txt": ""}, 1),
        ({"a.md": "[ref]: missing.md\n![img](pic.png \"title\")\n", "pic.png": ""}, 1),
        ({"a.md": "[f](docs/guide.md#limits)\n", "docs/guide.md": "# Guide\n## Limits\n"}, 0),
        ({"a.md": "[g](#select_mid-and-select_miq) [h](#why-no-estimate-is-below-40--2-24-bits)\n"
                  "## `select_mid` and `select_miq`\n### Why *no* estimate is below −40 × 2^-24 bits\n"}, 0),
        ({"a.md": "[i](#select_mid_and_select_miq) [j](#a-b)\n## `select_mid` and _select_miq_\n"
                  "## A _b_\n"}, 1),
    ]
    failures = 0
    for number, (files, expected) in enumerate(cases, 1):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            for name, text in files.items():
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text(text, encoding="utf-8")
            found = broken_links(root, sorted(root.rglob("*.md")))
            if len(found) != expected:
                failures += 1
                print(f"case {number}: {len(found)} broken links found, {expected} expected: {found}")
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    root = Path(sys.argv[1]).resolve()
    files = markdown_files(root)
    problems = broken_links(root, files)
    for problem in problems:
        print(problem)
    print(f"{len(files)} Markdown files, {len(problems)} broken links")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
