import gc

import pytest

import ktshape
from tool_runs import first_records, read_table, run_tool


@pytest.fixture(scope="module")
def ligand(data_dir):
    return ktshape.read_molecules(str(data_dir / "cdk2.sdf"))[0]


@pytest.mark.parametrize("name", ["cdk2_ligand.sq", "cdk2_ligand.asq"])
def test_stored_queries_rewrite_to_the_same_bytes(data_dir, tmp_path, name):
    query = ktshape.ShapeQuery.read(str(data_dir / name))
    query.write(str(tmp_path / name))
    assert (tmp_path / name).read_bytes() == (data_dir / name).read_bytes()


@pytest.mark.parametrize("extension", [".sq", ".sq.gz", ".asq", ".asq.gz"])
def test_a_query_of_a_molecule_is_written_as_the_tool_writes_it(data_dir, ligand, tmp_path, extension):
    run_tool("query", "--in", data_dir / "cdk2.sdf", "--out", tmp_path / ("tool" + extension), "--quiet")
    query = ktshape.ShapeQuery.from_molecule(ligand)
    query.write(str(tmp_path / ("python" + extension)))
    assert ktshape.ShapeQuery.read(str(tmp_path / ("python" + extension))).title == ligand.title
    if not extension.endswith(".gz"):
        assert (tmp_path / ("python" + extension)).read_bytes() == (tmp_path / ("tool" + extension)).read_bytes()


def test_a_text_query_holds_the_molecule_as_gaussians(ligand, tmp_path):
    query = ktshape.ShapeQuery.from_molecule(ligand, title="pocket")
    assert query.has_molecule and query.has_color and query.title == "pocket" and query.force_field == "implicit"
    query.write(str(tmp_path / "q.asq"))
    text = ktshape.ShapeQuery.read(str(tmp_path / "q.asq"))
    assert not text.has_molecule and text.num_shape_gaussians > 10 and text.num_color_gaussians > 0
    assert text.consensus_score is None


def test_a_shape_only_query_has_no_colour(ligand):
    query = ktshape.ShapeQuery.from_molecule(ligand, force_field="none")
    assert query.has_molecule and not query.has_color and query.force_field is None


def test_consensus_models_match_the_tool(data_dir, tmp_path):
    ligands_file = first_records(data_dir / "cdk2.sdf", 4, tmp_path / "four.sdf")
    table = read_table(run_tool("query", "--ligands", ligands_file, "--out", tmp_path / "c.sq", "--per-model", 2,
                                "--best", 2, "--quiet"), is_text=True)
    models = ktshape.ShapeQuery.from_ligands(ktshape.read_molecules(str(ligands_file)), per_model=2, best=2)
    assert [m.title for m in models] == [row["Title"] for row in table]
    assert [m.consensus_score for m in models] == pytest.approx([float(row["Score"]) for row in table], abs=1e-5)
    assert 1.0 >= models[0].consensus_score >= models[1].consensus_score > 0.0


def test_a_query_outlives_its_molecule_and_screens(data_dir):
    ligands = ktshape.read_molecules(str(data_dir / "cdk2.sdf"))
    query = ktshape.ShapeQuery.from_molecule(ligands[0])
    models = ktshape.ShapeQuery.from_ligands(ligands[:2], per_model=1)
    del ligands
    gc.collect()
    hits = ktshape.screen(query, data_dir / "cdk2.sdf", hits=1)
    assert hits[0].title == query.title and hits[0].tanimoto_combo > 1.9
    assert len(models) == 1 and models[0].has_molecule


@pytest.mark.parametrize("call, error, message", [
    (lambda d, t: ktshape.ShapeQuery.read(str(t / "missing.sq")), ktshape.Error, "cannot read the query file"),
    (lambda d, t: ktshape.ShapeQuery.read(str(d / "cdk2.sdf")), ValueError, r"use \.sq"),
    (lambda d, t: ktshape.ShapeQuery.read(str(d / "cdk2_ligand.sq")).write(str(t / "q.txt")), ValueError,
     r"use \.sq"),
    (lambda d, t: ktshape.ShapeQuery.read(str(d / "cdk2_ligand.sq")).write(str(t / "no" / "q.sq")), ktshape.Error,
     "cannot write"),
    (lambda d, t: ktshape.ShapeQuery.from_molecule(ktshape.read_molecules(str(d / "cdk2.sdf"))[0], force_field="x"),
     ValueError, "unknown colour force field"),
    (lambda d, t: ktshape.ShapeQuery.from_ligands([], per_model=0), ValueError, "per_model takes"),
    (lambda d, t: ktshape.ShapeQuery.from_ligands([]), ktshape.Error, "no usable ligand"),
])
def test_bad_input_raises_with_a_clear_message(data_dir, tmp_path, call, error, message):
    with pytest.raises(error, match=message):
        call(data_dir, tmp_path)
