import gc
import threading
import time

import pytest

import ktshape
from tool_runs import read_table, run_tool

SCORES = {"ShapeTanimoto": "shape_tanimoto", "ColorTanimoto": "color_tanimoto", "TanimotoCombo": "tanimoto_combo",
          "ComboScore": "combo_score", "Overlap": "overlap", "ColorScore": "color_score"}


@pytest.fixture(scope="module")
def library(data_dir):
    return data_dir / "library_spread.sdf.gz"


@pytest.fixture(scope="module")
def query(data_dir):
    return ktshape.read_molecules(str(data_dir / "cdk2.sdf"))[0]


def hit_rows(result):
    return [(h.title, h.position, round(h.tanimoto_combo, 4), round(h.shape_tanimoto, 4)) for h in result]


@pytest.mark.parametrize("query_file", ["cdk2.sdf", "cdk2_ligand.sq", "cdk2_ligand.asq"])
def test_hits_match_the_tool(data_dir, library, tmp_path, query_file):
    path = data_dir / query_file
    run_tool("screen", "--query", path, "--db", library, "--out", tmp_path / "hits.sdf", "--scores",
             tmp_path / "hits.tsv", "--hits", 15, "--quiet")
    expected = read_table(tmp_path / "hits.tsv")
    query = ktshape.read_molecules(str(path))[0] if path.suffix == ".sdf" else ktshape.ShapeQuery.read(str(path))
    hits = ktshape.screen(query, library, hits=15)
    assert [h.title for h in hits] == [row["Title"] for row in expected]
    for hit, row in zip(hits, expected):
        for column, attribute in SCORES.items():
            assert getattr(hit, attribute) == pytest.approx(float(row[column]), abs=1e-4), (hit.title, column)


def test_thread_count_does_not_change_the_hits(query, library):
    one = ktshape.screen(query, library, hits=20, threads=1)
    two = ktshape.screen(query, library, hits=20, threads=2)
    assert [h.as_dict() for h in one] == [h.as_dict() for h in two]


def test_other_python_threads_run_while_a_screen_works(query, library):
    # Ticks of a Python thread during the screen: with the GIL held they would
    # stop for the whole screen. The library is screened 25 times over, so the
    # screen lasts long enough to tell.
    ticks, done = [], threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.002)

    ticker = threading.Thread(target=tick)
    ticker.start()
    start = time.monotonic()
    ktshape.screen(query, [library] * 25, hits=5, threads=2, shape="exact")
    end = time.monotonic()
    done.set()
    ticker.join()
    during = [start] + [t for t in ticks if start <= t <= end] + [end]
    longest_gap = max(b - a for a, b in zip(during, during[1:]))
    assert end - start > 0.2
    assert longest_gap < (end - start) / 2


def test_a_result_holds_hits_and_what_was_skipped(query, library):
    result = ktshape.screen(query, [library], hits=3, confs_per_hit=2)
    assert len(result) == 3 and result.screened > 3 and result.skipped == []
    assert result[0].rank >= result[1].rank >= result[2].rank
    assert result[0].rank == result[0].tanimoto_combo
    best = result[0].as_dict()
    assert best["title"] == result[0].title and set(SCORES.values()) <= set(best)
    assert all(1 <= len(h.molecules) <= 2 and h.molecules[0].num_atoms > 0 for h in result)


def test_hit_molecules_outlive_the_screen_and_its_query(data_dir, library):
    query = ktshape.read_molecules(str(data_dir / "cdk2.sdf"))[0]
    hits = ktshape.screen(query, library, hits=2)
    molecules, titles = hits[0].molecules, [h.title for h in hits]
    del query, hits
    gc.collect()
    assert molecules[0].title == titles[0] and molecules[0].num_atoms > 0


def flattened(record, title):
    """An SD record with every z coordinate zero (a 2-D record) and a new title."""
    lines = record.splitlines()
    atoms = int(lines[3][:3])
    atom_lines = [line[:20] + "    0.0000" + line[30:] for line in lines[4:4 + atoms]]
    return "\n".join([title] + lines[1:4] + atom_lines + lines[4 + atoms:]) + "\n"


def test_skipped_molecules_are_reported_with_their_reason(data_dir, query, tmp_path):
    records = (data_dir / "cdk2.sdf").read_text().split("$$$$\n")[:3]
    records[1] = flattened(records[1], "flat")
    database = tmp_path / "dirty.sdf"
    database.write_text("".join(r + "$$$$\n" for r in records))
    result = ktshape.screen(query, database)
    assert result.screened == 2 and len(result) == 2
    assert [(s.title, s.position) for s in result.skipped] == [("flat", 1)]
    assert "3-D" in result.skipped[0].reason


def test_a_prepared_database_gives_the_same_hits(query, library, tmp_path):
    database = tmp_path / "library.ktdb"
    summary = ktshape.prepare(library, database, threads=2)
    assert summary.molecules > 10 and summary.conformers >= summary.molecules and summary.unusable == []
    prepared = ktshape.screen(query, str(database), hits=10)
    assert hit_rows(prepared) == hit_rows(ktshape.screen(query, library, hits=10))


def test_prepare_writes_the_same_database_as_the_tool(library, tmp_path):
    run_tool("prepare", "--in", library, "--out", tmp_path / "tool.ktdb", "--quiet")
    ktshape.prepare([str(library)], tmp_path / "python.ktdb", threads=2)
    assert (tmp_path / "python.ktdb").read_bytes() == (tmp_path / "tool.ktdb").read_bytes()


@pytest.mark.parametrize("options, error, message", [
    ({"databases": "missing.sdf"}, ktshape.Error, "missing.sdf"),
    ({"shape": "fast"}, ValueError, "unknown shape \"fast\""),
    ({"color": "best"}, ValueError, "unknown color"),
    ({"starts": "many"}, ValueError, "unknown starts"),
    ({"rank": "best"}, ValueError, "unknown rank"),
    ({"hits": 0}, ValueError, "hits takes"),
    ({"confs_per_hit": 0}, ValueError, "confs_per_hit takes"),
    ({"hermite_order": 31}, ValueError, "bad hermite_order"),
    ({"databases": 42}, TypeError, "databases must be"),
    ({"query": "cdk2.sdf"}, TypeError, "query must be"),
])
def test_bad_input_raises_before_screening(query, library, options, error, message):
    arguments = {"query": query, "databases": library, **options}
    with pytest.raises(error, match=message):
        ktshape.screen(**arguments)


def test_prepare_of_a_missing_file_raises_and_writes_nothing(tmp_path):
    with pytest.raises(ktshape.Error, match="cannot read"):
        ktshape.prepare(tmp_path / "missing.sdf", tmp_path / "out.ktdb")
    assert list(tmp_path.iterdir()) == []
