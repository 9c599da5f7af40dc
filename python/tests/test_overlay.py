import concurrent.futures
import csv
import gc
import subprocess

import numpy as np
import pytest

import ktshape

# Column of the tool's score table for each score attribute.
TOOL_COLUMNS = {
    "ref_conformer": "RefConfIdx", "fit_conformer": "FitConfIdx", "shape_tanimoto": "ShapeTanimoto",
    "color_tanimoto": "ColorTanimoto", "tanimoto_combo": "TanimotoCombo", "combo_score": "ComboScore",
    "overlap": "Overlap", "ref_self_overlap": "RefSelfOverlap", "fit_self_overlap": "FitSelfOverlap",
    "color_score": "ColorScore", "ref_self_color": "RefSelfColor", "fit_self_color": "FitSelfColor",
    "ref_tversky": "RefTversky", "fit_tversky": "FitTversky",
}


@pytest.fixture(scope="module")
def cdk2(data_dir):
    return ktshape.read_molecules(str(data_dir / "cdk2.sdf"))


@pytest.fixture(scope="module")
def drugs(data_dir):
    return ktshape.read_molecules(str(data_dir / "drugs.sdf"))


def _run_tool(tool, *args):
    return subprocess.run([tool, *map(str, args)], check=True, capture_output=True, text=True).stdout


def _read_table(path):
    with open(path) as table:
        return list(csv.DictReader(table, delimiter="\t"))


def _assert_scores_match(score, row):
    for attribute, column in TOOL_COLUMNS.items():
        # The tool writes seven significant digits.
        assert getattr(score, attribute) == pytest.approx(float(row[column]), rel=2e-6, abs=2e-6), column


@pytest.mark.parametrize("shape, color", [
    ("grid", "exact"), ("exact", "none"), ("analytic", "grid"), ("hermite", "analytic")])
def test_scores_in_place_equal_the_tools(tool, data_dir, tmp_path, cdk2, shape, color):
    ref_path, fit_path = tmp_path / "ref.sdf", tmp_path / "fit.sdf"
    ktshape.write_molecules(str(ref_path), cdk2[:1])
    ktshape.write_molecules(str(fit_path), cdk2[1:8])
    color_args = ["--shape-only"] if color == "none" else ["--color-func", color]
    rows = list(csv.DictReader(_run_tool(tool, "score", "--ref", ref_path, "--fit", fit_path, "--shape-func",
                                         shape, *color_args).splitlines(), delimiter="\t"))
    assert len(rows) == 7
    for fit, row in zip(cdk2[1:8], rows):
        _assert_scores_match(ktshape.score(cdk2[0], fit, shape=shape, color=color), row)


@pytest.mark.parametrize("options, tool_options", [
    ({}, []),
    ({"rank": "shape", "color": "none"}, ["--rank", "shape", "--shape-only"]),
    ({"starts": "random", "max_steps": 30, "rank": "combo"},
     ["--starts", "random", "--max-steps", "30", "--rank", "combo"]),
])
def test_overlays_equal_the_tools(tool, tmp_path, cdk2, drugs, options, tool_options):
    ref_path, fit_path = tmp_path / "ref.sdf", tmp_path / "fit.sdf"
    ktshape.write_molecules(str(ref_path), cdk2[:1])
    ktshape.write_molecules(str(fit_path), drugs[:4])
    _run_tool(tool, "overlay", "--ref", ref_path, "--fit", fit_path, "--out", tmp_path / "out.sdf",
              "--scores", tmp_path / "scores.tsv", *tool_options)
    rows = _read_table(tmp_path / "scores.tsv")
    tool_moved = ktshape.read_molecules(str(tmp_path / "out.sdf"))
    for fit, row, moved in zip(drugs[:4], rows, tool_moved):
        result = ktshape.overlay(cdk2[0], fit, **options)
        _assert_scores_match(result, row)
        np.testing.assert_allclose(result.moved.coordinates(), moved.coordinates(), atol=2e-4)


def _randomly_moved(rdmol, seed):
    rng = np.random.default_rng(seed)
    q = rng.normal(size=4)
    w, x, y, z = q / np.linalg.norm(q)
    rotation = np.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])
    transform = np.eye(4)
    transform[:3, :3], transform[:3, 3] = rotation, rng.uniform(-5, 5, size=3)
    return ktshape.apply_transform(rdmol, transform)


@pytest.mark.parametrize("index", [0, 5, 11])
def test_a_self_overlay_moves_an_rdkit_molecule_back_onto_the_reference(cdk2, index):
    pytest.importorskip("rdkit")
    ref = cdk2[index]
    shuffled = _randomly_moved(ref.to_rdkit(), seed=index)
    result = ktshape.overlay(ref, ktshape.Molecule.from_rdkit(shuffled), shape="exact")
    assert result.shape_tanimoto == pytest.approx(1.0, abs=0.01)
    placed = result.apply(shuffled)
    np.testing.assert_allclose(placed.GetConformer().GetPositions(), result.moved.coordinates(), atol=1e-4)
    heavy = np.array(ref.atomic_numbers) > 1
    rmsd = np.sqrt(((placed.GetConformer().GetPositions() - ref.coordinates())[heavy] ** 2).sum(axis=1).mean())
    assert rmsd < 0.25
    rescored = ktshape.score(ref, ktshape.Molecule.from_rdkit(placed), shape="exact")
    assert rescored.shape_tanimoto == pytest.approx(result.shape_tanimoto, abs=1e-4)


def test_the_transform_is_a_rigid_motion_that_gives_the_moved_copy(cdk2, drugs):
    result = ktshape.overlay(cdk2[0], drugs[3])
    transform = result.transform
    assert transform.shape == (4, 4)
    np.testing.assert_allclose(transform[:3, :3] @ transform[:3, :3].T, np.eye(3), atol=1e-5)
    np.testing.assert_array_equal(transform[3], [0, 0, 0, 1])
    moved = drugs[3].coordinates(result.fit_conformer) @ transform[:3, :3].T + transform[:3, 3]
    np.testing.assert_allclose(moved, result.moved.coordinates(), atol=1e-3)
    assert result.moved.num_conformers == 1 and result.moved.elements == drugs[3].elements
    assert result.as_dict()["shape_tanimoto"] == result.shape_tanimoto
    assert ktshape.score(cdk2[0], drugs[3]).transform.tolist() == np.eye(4).tolist()


def test_overlay_all_ranks_every_conformer_pair():
    ref = ktshape.Molecule.from_smiles("OC(=O)c1ccccc1CCN", num_conformers=2)
    fit = ktshape.Molecule.from_smiles("NCCc1ccccc1CO", num_conformers=3)
    results = ktshape.overlay_all(ref, fit)
    assert sorted((r.ref_conformer, r.fit_conformer) for r in results) == [(i, j) for i in range(2) for j in range(3)]
    combos = [r.tanimoto_combo for r in results]
    assert combos == sorted(combos, reverse=True)
    assert ktshape.overlay(ref, fit).tanimoto_combo == pytest.approx(combos[0])


@pytest.mark.parametrize("options, error, message", [
    ({"shape": "fuzzy"}, ValueError, "unknown shape"),
    ({"color": "loud"}, ValueError, "unknown color"),
    ({"starts": "everywhere"}, ValueError, "unknown starts"),
    ({"rank": "best"}, ValueError, "unknown rank"),
    ({"shape": "hermite", "hermite_order": 31}, ValueError, "hermite_order"),
    ({"max_steps": -1}, ValueError, "max_steps"),
    ({"force_field": "nonsense"}, ValueError, "colour force field"),
    ({"force_field": 3}, TypeError, "force_field"),
])
def test_bad_choices_raise_with_a_clear_message(cdk2, options, error, message):
    with pytest.raises(error, match=message):
        ktshape.overlay(cdk2[0], cdk2[1], **options)


def test_a_force_field_changes_the_colour_score(cdk2):
    implicit = ktshape.score(cdk2[0], cdk2[1])
    again = ktshape.score(cdk2[0], cdk2[1], force_field=ktshape.ColorForceField("implicit"))
    norings = ktshape.score(cdk2[0], cdk2[1], force_field="implicit-norings")
    assert again.color_tanimoto == implicit.color_tanimoto
    assert norings.shape_tanimoto == implicit.shape_tanimoto
    assert norings.ref_self_color != implicit.ref_self_color


def test_results_outlive_the_molecules_they_came_from(data_dir):
    ref = ktshape.read_molecule(data_dir / "cdk2.sdf")
    fit = ktshape.read_molecules(str(data_dir / "drugs.sdf"))[2]
    before = fit.coordinates().copy()
    result = ktshape.overlay(ref, fit)
    np.testing.assert_array_equal(fit.coordinates(), before)
    del ref, fit
    gc.collect()
    assert result.moved.num_atoms > 0 and np.isfinite(result.moved.coordinates()).all()
    assert result.transform.shape == (4, 4) and 0 < result.shape_tanimoto <= 1


def test_overlays_run_in_threads_give_the_serial_results(cdk2, drugs):
    fits = drugs[:6]
    serial = [ktshape.overlay(cdk2[0], fit).tanimoto_combo for fit in fits]
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        threaded = list(pool.map(lambda fit: ktshape.overlay(cdk2[0], fit).tanimoto_combo, fits))
    assert threaded == serial
