#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# ssd-health's synopsis is one: the man page's SYNOPSIS, the usage lines of
# --help and the README's block under "The tool in brief" give the same
# command lines, whitespace aside.
# Usage: tool_synopsis.py TOOL MAN_PAGE README
import re
import shlex
import subprocess
import sys


def man_synopsis(path):
    lines, words, inside = [], [], False
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith(".SH"):
            inside = "SYNOPSIS" in line
            continue
        if not inside:
            continue
        if line == ".br":
            lines.append(" ".join(words))
            words = []
            continue
        m = re.match(r"\.(B|I|BR|RB|IR|RI)\s+(.*)", line)
        if not m:
            sys.exit(f"unexpected line in the man page's synopsis: {line}")
        args = shlex.split(m.group(2))
        # .B and .I set their words apart; the alternating macros join them.
        words.append((" " if m.group(1) in ("B", "I") else "").join(args))
    if words:
        lines.append(" ".join(words))
    return lines


def help_synopsis(tool):
    text = subprocess.run([tool, "--help"], capture_output=True, text=True, check=True).stdout
    lines = []
    for line in text.split("\n\n")[0].splitlines():
        line = line.removeprefix("Usage:").strip()
        if line.startswith("ssd-health"):
            lines.append(line)
        else:
            lines[-1] += " " + line
    return lines


def readme_synopsis(path):
    text = open(path, encoding="utf-8").read()
    block = re.search(r"## The tool in brief\s+```sh\n(.*?)```", text, re.S)
    if not block:
        sys.exit("no synopsis block under 'The tool in brief' in the README")
    return block.group(1).splitlines()


def normal(lines):
    return [" ".join(line.split()) for line in lines]


want = normal(man_synopsis(sys.argv[2]))
status = 0
for name, got in (("--help", help_synopsis(sys.argv[1])), ("README", readme_synopsis(sys.argv[3]))):
    if normal(got) != want:
        print(f"FAIL the synopsis of {name}:\n  " + "\n  ".join(normal(got)) +
              "\nthe man page's:\n  " + "\n  ".join(want))
        status = 1
sys.exit(status)
