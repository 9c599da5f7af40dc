import os
import pathlib

import pytest


@pytest.fixture(scope="session")
def data_dir():
    """tests/data of the source tree (set by CTest; found from here otherwise)."""
    return pathlib.Path(os.environ.get("KTSHAPE_TEST_DATA", pathlib.Path(__file__).parents[2] / "tests" / "data"))


@pytest.fixture(scope="session")
def examples_dir():
    return pathlib.Path(os.environ.get("KTSHAPE_EXAMPLES", pathlib.Path(__file__).parents[2] / "examples"))


@pytest.fixture(scope="session")
def tool():
    """The ktshape command-line tool (KTSHAPE_TOOL, set by CTest), to compare Python with."""
    path = os.environ.get("KTSHAPE_TOOL")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("KTSHAPE_TOOL is not set")
    return path
