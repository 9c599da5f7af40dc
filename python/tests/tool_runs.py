"""Running the command-line tool beside the Python calls, to check that both give the same answers."""

import csv
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).parents[2]


def tool_path():
    """The ktshape tool: KTSHAPE_TOOL (set by CTest), else build/ktshape of the source tree; skips without one."""
    path = pathlib.Path(os.environ.get("KTSHAPE_TOOL", ROOT / "build" / "ktshape"))
    if not path.exists():
        pytest.skip(f"no ktshape tool at {path}")
    return path


def run_tool(*args):
    """Runs the tool with the arguments (converted to str); its standard output."""
    done = subprocess.run([str(tool_path())] + [str(a) for a in args], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


def read_table(path_or_text, is_text=False):
    """The rows of a tab-separated table with a header line, as dicts."""
    text = path_or_text if is_text else pathlib.Path(path_or_text).read_text()
    return list(csv.DictReader(text.splitlines(), delimiter="\t"))


def first_records(source, count, target):
    """Writes the first count records of an SD file to target; target."""
    records = pathlib.Path(source).read_text().split("$$$$\n")[:count]
    pathlib.Path(target).write_text("".join(r + "$$$$\n" for r in records))
    return target
