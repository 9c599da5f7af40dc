import copy
import subprocess

import numpy as np
import pytest

import ktshape


def test_reads_every_molecule_of_a_file(data_dir):
    mols = ktshape.read_molecules(str(data_dir / "cdk2.sdf"))
    assert len(mols) > 10
    assert all(m.num_atoms > 0 and m.num_conformers == 1 for m in mols)


def test_a_missing_file_raises_with_the_library_message(tmp_path):
    with pytest.raises(ktshape.Error, match="cannot read"):
        ktshape.read_molecules(str(tmp_path / "missing.sdf"))


def test_the_reader_streams_what_read_molecules_returns(data_dir):
    path = str(data_dir / "library_spread.sdf.gz")
    listed = ktshape.read_molecules(path)
    with ktshape.MoleculeReader(path) as reader:
        streamed = [(m.title, m.num_atoms, m.num_conformers) for m in reader]
    assert streamed == [(m.title, m.num_atoms, m.num_conformers) for m in listed]
    assert ktshape.read_molecule(path).title == listed[0].title


@pytest.mark.parametrize("suffix, keeps_coordinates", [
    (".sdf", True), (".sdf.gz", True), (".mol2", True), (".smi", False)])
def test_written_molecules_read_back(data_dir, tmp_path, suffix, keeps_coordinates):
    mols = ktshape.read_molecules(str(data_dir / "drugs.sdf"))[:5]
    path = str(tmp_path / ("out" + suffix))
    ktshape.write_molecules(path, mols)
    again = ktshape.read_molecules(path)
    assert [m.title for m in again] == [m.title for m in mols]
    if keeps_coordinates:
        assert [m.elements for m in again] == [m.elements for m in mols]
        for a, b in zip(mols, again):
            np.testing.assert_allclose(a.coordinates(), b.coordinates(), atol=1e-4)
    else:
        # SMILES keeps hydrogens as counts and no coordinates.
        assert [_heavy(m) for m in again] == [_heavy(m) for m in mols]
        assert all(m.num_conformers == 0 for m in again)


def _heavy(mol):
    return sorted(e for e in mol.elements if e != "H")


def test_coordinates_are_an_independent_float64_copy(data_dir):
    mol = ktshape.read_molecule(data_dir / "cdk2.sdf")
    xyz = mol.coordinates()
    assert xyz.shape == (mol.num_atoms, 3) and xyz.dtype == np.float64
    xyz[:] = 0.0
    assert np.abs(mol.coordinates()).max() > 1.0
    assert mol.coordinates()[0] == pytest.approx([5.4230, -0.4412, 0.7616], abs=1e-4)
    assert len(mol.elements) == len(mol.atomic_numbers) == mol.num_atoms
    assert mol.elements[0] == "C" and mol.atomic_numbers[0] == 6


@pytest.mark.parametrize("conformer", [-1, 1, 5])
def test_a_missing_conformer_raises_index_error(data_dir, conformer):
    mol = ktshape.read_molecule(data_dir / "cdk2.sdf")
    with pytest.raises(IndexError, match="out of range"):
        mol.coordinates(conformer)


def test_a_mol_block_round_trip_keeps_the_molecule(data_dir):
    mol = ktshape.read_molecule(data_dir / "drugs.sdf")
    again = ktshape.Molecule.from_molblock(mol.to_molblock(conformer=0))
    assert (again.title, again.elements) == (mol.title, mol.elements)
    np.testing.assert_allclose(again.coordinates(), mol.coordinates(), atol=1e-4)
    with pytest.raises(ktshape.Error, match="no molecule"):
        ktshape.Molecule.from_molblock("not a mol block")


@pytest.mark.parametrize("make_copy", [lambda m: m.copy(), copy.copy, copy.deepcopy])
def test_copies_are_independent(data_dir, make_copy):
    mol = ktshape.read_molecule(data_dir / "cdk2.sdf")
    duplicate = make_copy(mol)
    duplicate.title = "changed"
    assert mol.title != "changed"
    np.testing.assert_array_equal(duplicate.coordinates(), mol.coordinates())


@pytest.mark.parametrize("name", ["implicit", "explicit", "implicit-norings", "explicit-norings"])
def test_built_in_force_fields_by_name_and_through_text(name):
    cff = ktshape.ColorForceField(name)
    assert cff.name == name
    assert "donor" in cff.type_names and "acceptor" in cff.type_names
    assert ktshape.ColorForceField.from_text(cff.to_text()) == cff


def test_force_fields_read_from_a_file(data_dir, tmp_path):
    path = tmp_path / "custom.cff"
    path.write_text(ktshape.ColorForceField("explicit").to_text())
    assert ktshape.ColorForceField.from_file(path) == ktshape.ColorForceField("explicit")
    mol = ktshape.read_molecule(data_dir / "cdk2.sdf")
    assert ktshape.features(mol, force_field=path) == ktshape.features(mol, force_field="explicit")


@pytest.mark.parametrize("make, error", [
    (lambda tmp: ktshape.ColorForceField("nonsense"), ValueError),
    (lambda tmp: ktshape.ColorForceField.from_file(str(tmp / "missing.cff")), ktshape.Error),
    (lambda tmp: ktshape.ColorForceField.from_text("this is not CFF"), ktshape.Error),
])
def test_bad_force_fields_raise(tmp_path, make, error):
    with pytest.raises(error):
        make(tmp_path)


def _tool_feature_counts(tool, path, force_field):
    lines = subprocess.run([tool, "features", "--in", str(path), "--ff", force_field], check=True,
                           capture_output=True, text=True).stdout.splitlines()
    header = lines[0].split("\t")[1:]
    return header, [[int(v) for v in line.split("\t")[1:]] for line in lines[1:]]


@pytest.mark.parametrize("force_field", ["implicit", "explicit-norings"])
def test_features_count_as_the_tool_counts_them(tool, data_dir, force_field):
    path = data_dir / "drugs.sdf"
    names, tool_counts = _tool_feature_counts(tool, path, force_field)
    for mol, expected in zip(ktshape.read_molecules(str(path)), tool_counts):
        found = ktshape.features(mol, force_field=ktshape.ColorForceField(force_field))
        assert [sum(f.type_name == name for f in found) for name in names] == expected


def test_features_name_the_molecules_own_atoms(data_dir):
    mol = ktshape.read_molecule(data_dir / "cdk2.sdf")
    xyz = mol.coordinates()
    found = ktshape.features(mol)
    assert found
    for feature in found:
        assert feature.atoms and all(0 <= a < mol.num_atoms and mol.atomic_numbers[a] > 1 for a in feature.atoms)
        # A feature sits at the centre of the atoms it stands for.
        np.testing.assert_allclose(feature.position, xyz[list(feature.atoms)].mean(axis=0), atol=1e-3)
