import numpy
import pytest

import ktshape
from tool_runs import read_table, run_tool

MAXIMA = {"MaxShapeTanimoto": ktshape.max_shape_tanimoto, "MaxColorTanimoto": ktshape.max_color_tanimoto,
          "MaxTanimotoCombo": ktshape.max_tanimoto_combo, "MaxColorScore": ktshape.max_color_score,
          "MaxScaledColorScore": ktshape.max_scaled_color_score, "MaxComboScore": ktshape.max_combo_score}


@pytest.fixture(scope="module")
def molecules(data_dir):
    return ktshape.read_molecules(str(data_dir / "cdk2.sdf"))[:5]


@pytest.mark.parametrize("hydrogens", [False, True])
def test_volumes_and_multipoles_match_the_tool(data_dir, molecules, hydrogens):
    rows = read_table(run_tool("props", "--in", data_dir / "cdk2.sdf", "--ref", data_dir / "cdk2.sdf", "--quiet",
                               *(["--hydrogens"] if hydrogens else [])), is_text=True)
    columns = list(rows[0])[3:17]
    for mol, row in zip(molecules, rows):
        assert ktshape.volume(mol, hydrogens=hydrogens) == pytest.approx(float(row["Volume"]), rel=1e-5)
        multipoles = ktshape.shape_multipoles(mol, hydrogens=hydrogens)
        assert isinstance(multipoles, numpy.ndarray) and multipoles.shape == (14,)
        assert multipoles == pytest.approx([float(row[c]) for c in columns], rel=1e-5, abs=1e-6)
        for column, function in MAXIMA.items():
            assert function(molecules[0], mol) == pytest.approx(float(row[column]), rel=1e-5, abs=1e-6), column


def test_multipole_names_follow_the_tool_columns():
    assert len(ktshape.SHAPE_MULTIPOLE_NAMES) == 14
    assert ktshape.SHAPE_MULTIPOLE_NAMES[:2] == ("density_self_overlap", "moment_xx")


def test_analyses_leave_the_molecule_as_it_was(molecules):
    atoms = molecules[1].num_atoms
    ktshape.volume(molecules[1], hydrogens=True)
    ktshape.max_tanimoto_combo(molecules[0], molecules[1])
    assert molecules[1].num_atoms == atoms


def test_a_molecule_against_itself_reaches_the_top_scores(molecules):
    assert ktshape.max_shape_tanimoto(molecules[0], molecules[0]) == pytest.approx(1.0)
    assert ktshape.max_tanimoto_combo(molecules[0], molecules[0]) == pytest.approx(2.0)


def test_an_unknown_force_field_raises(molecules):
    with pytest.raises(ValueError, match="unknown colour force field"):
        ktshape.max_color_tanimoto(molecules[0], molecules[1], force_field="nonsense")
