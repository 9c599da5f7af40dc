import importlib.util
import os
import subprocess
import sys

import pytest

import ktshape


@pytest.fixture(scope="module")
def example(examples_dir):
    spec = importlib.util.spec_from_file_location("python_example", examples_dir / "python_example.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_the_example_screens_the_bundled_library(example, capsys):
    hits = example.screen_library(top=10)
    assert len(hits) == 10 and hits.screened == 356
    # The query is the library's first molecule in its crystal pose.
    assert hits[0].title == "ZINC03814457" and hits[0].tanimoto_combo > 1.9
    assert "ZINC03814457" in capsys.readouterr().out


def test_the_example_moves_an_rdkit_ligand_onto_another(example, examples_dir):
    from rdkit import Chem

    result, moved = example.overlay_ligands()
    assert 0.0 < result.shape_tanimoto <= 1.0
    # The moved RDKit copy, scored where it lies against the reference, scores as the overlay did.
    ref = Chem.SDMolSupplier(str(examples_dir / "cdk2_ligands.sdf"), removeHs=False)[0]
    in_place = ktshape.score(ktshape.Molecule.from_rdkit(ref), ktshape.Molecule.from_rdkit(moved))
    assert in_place.shape_tanimoto == pytest.approx(result.shape_tanimoto, abs=1e-3)
    assert in_place.color_tanimoto == pytest.approx(result.color_tanimoto, abs=1e-3)


def test_the_whole_example_runs(examples_dir):
    done = subprocess.run([sys.executable, str(examples_dir / "python_example.py")], capture_output=True, text=True,
                          env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    assert "onto ZINC03814457" in done.stdout and "molecules screened" in done.stdout
