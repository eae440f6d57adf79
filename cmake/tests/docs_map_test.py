#!/usr/bin/env python3
"""Keeps the tree's documents true to the tree.

  docs_map_test.py <source folder> <build folder>

- every module folder the build knows (the include check's map, <build>/boundaries/modules.cmake) has its line in
  ARCHITECTURE.md, named as `folder`; a test-support module (below a tests/ folder) has its line in docs/testing.md;
- every path that README.md, ARCHITECTURE.md, docs/*.md and the modules' own README.md files name exists: a
  backticked path under one of the tree's roots (or a file at the top), and every relative Markdown link;
- every QV_* setting of the build folder's cache has its entry in docs/building.md.
Prints each finding on a line of its own and exits 1 when there is one.
"""
import glob
import os
import re
import sys

ROOTS = ("base/", "app/", "core/", "lib/", "client/", "platform/", "decode/", "consoles/", "ui/", "fuzz/",
         "cmake/", "scripts/", "deps/", "docs/", ".ci/")
TOP_FILES = {"README.md", "ARCHITECTURE.md", "CMakeLists.txt", "package.json", "package-lock.json"}
# Names that are made by a build or a run, never committed.
MADE = ("build/", "node_modules/", ".deps/", "legacy/")
PATH_TOKEN = re.compile(r"^[A-Za-z0-9_.\-/*]+$")
LINK = re.compile(r"\]\(([^)\s#]+)(?:#[^)]*)?\)")


def documents(src):
    docs = [os.path.join(src, "README.md"), os.path.join(src, "ARCHITECTURE.md")]
    docs += sorted(glob.glob(os.path.join(src, "docs", "*.md")))
    for path in sorted(glob.glob(os.path.join(src, "**", "README.md"), recursive=True)):
        rel = os.path.relpath(path, src)
        if rel == "README.md" or rel.startswith(MADE) or "/node_modules/" in rel or rel.startswith("build"):
            continue
        docs.append(path)
    return [d for d in docs if os.path.isfile(d)]


def exists(src, base, token):
    """Whether the named path exists, from the top of the tree or from the document's folder; `*` is a glob."""
    token = token.rstrip("/")
    for root in (src, base):
        candidate = os.path.join(root, token)
        if "*" in token:
            if glob.glob(candidate):
                return True
        elif os.path.exists(candidate):
            return True
    return False


def named_paths(text):
    """The backticked paths under the tree's roots, and the relative link targets."""
    found = []
    for token in re.findall(r"`([^`\n]+)`", text):
        token = token.strip()
        if not PATH_TOKEN.match(token) or token.startswith(MADE):
            continue
        if token.startswith(ROOTS) or token in TOP_FILES:
            found.append(token)
    for target in LINK.findall(text):
        if "://" in target or target.startswith(("mailto:", "/")):
            continue
        found.append(target)
    return found


def module_folders(build):
    text = open(os.path.join(build, "boundaries", "modules.cmake"), encoding="utf-8").read()
    return sorted(set(re.findall(r'set\(QV_DIR_\S+ "([^"]+)"\)', text)))


def cache_settings(build):
    names = []
    for line in open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8"):
        m = re.match(r"^(QV_[A-Z0-9_]+):(STRING|BOOL|PATH|FILEPATH)=", line)
        if m:
            names.append(m.group(1))
    return sorted(set(names))


def main():
    src, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    findings = []

    architecture = open(os.path.join(src, "ARCHITECTURE.md"), encoding="utf-8").read()
    testing = open(os.path.join(src, "docs", "testing.md"), encoding="utf-8").read()
    for folder in module_folders(build):
        rel = os.path.relpath(folder, src)
        if rel.startswith(".."):
            continue
        support = "/tests/" in f"/{rel}/"
        page, text = ("docs/testing.md", testing) if support else ("ARCHITECTURE.md", architecture)
        if f"`{rel}`" not in text:
            findings.append(f"{page}: no line for the module folder `{rel}`")

    for doc in documents(src):
        text = open(doc, encoding="utf-8").read()
        for token in named_paths(text):
            if not exists(src, os.path.dirname(doc), token):
                findings.append(f"{os.path.relpath(doc, src)}: names `{token}`, which does not exist")

    building = open(os.path.join(src, "docs", "building.md"), encoding="utf-8").read()
    for name in cache_settings(build):
        if f"`{name}`" not in building:
            findings.append(f"docs/building.md: no entry for the build setting `{name}`")

    for f in findings:
        print(f)
    if findings:
        print(f"{len(findings)} finding(s)")
        return 1
    print("the documents match the tree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
