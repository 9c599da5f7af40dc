import numpy as np
import pytest

import ktshape

Chem = pytest.importorskip("rdkit.Chem")


def _rdkit_coordinates(rdmol):
    return [np.asarray(conf.GetPositions()) for conf in rdmol.GetConformers()]


def test_smiles_with_conformers_round_trips_through_rdkit():
    mol = ktshape.Molecule.from_smiles("CC(=O)Nc1ccc(O)cc1", num_conformers=3)
    assert mol.num_conformers == 3 and mol.title == "CC(=O)Nc1ccc(O)cc1"
    rdmol = mol.to_rdkit()
    assert rdmol.GetNumConformers() == 3
    assert [a.GetAtomicNum() for a in rdmol.GetAtoms()] == mol.atomic_numbers
    assert sum(a.GetAtomicNum() == 1 for a in rdmol.GetAtoms()) == 9
    for index, xyz in enumerate(_rdkit_coordinates(rdmol)):
        np.testing.assert_allclose(xyz, mol.coordinates(index), atol=1e-5)
    again = ktshape.Molecule.from_rdkit(rdmol)
    assert again.num_conformers == 3 and again.title == mol.title
    for index in range(3):
        np.testing.assert_allclose(again.coordinates(index), mol.coordinates(index), atol=1e-4)


def test_conformer_generation_is_seeded():
    first = ktshape.Molecule.from_smiles("OCCc1ccncc1", num_conformers=2, seed=7)
    second = ktshape.Molecule.from_smiles("OCCc1ccncc1", num_conformers=2, seed=7)
    np.testing.assert_array_equal(first.coordinates(1), second.coordinates(1))


@pytest.mark.parametrize("name", ["cdk2.sdf", "drugs.sdf"])
def test_file_molecules_keep_atoms_hydrogens_and_order_in_rdkit(data_dir, name):
    for mol in ktshape.read_molecules(str(data_dir / name))[:10]:
        rdmol = mol.to_rdkit()
        assert rdmol.GetProp("_Name") == mol.title
        assert [a.GetAtomicNum() for a in rdmol.GetAtoms()] == mol.atomic_numbers
        np.testing.assert_allclose(_rdkit_coordinates(rdmol)[0], mol.coordinates(), atol=1e-5)
        back = ktshape.Molecule.from_rdkit(rdmol)
        assert back.atomic_numbers == mol.atomic_numbers
        np.testing.assert_allclose(back.coordinates(), mol.coordinates(), atol=1e-4)


def test_rdkit_molecules_with_conformer_ids_out_of_order_keep_them_all():
    rdmol = Chem.AddHs(Chem.MolFromSmiles("c1ccccc1O"))
    from rdkit.Chem import AllChem
    ids = list(AllChem.EmbedMultipleConfs(rdmol, numConfs=3, randomSeed=3))
    rdmol.RemoveConformer(ids[1])
    mol = ktshape.Molecule.from_rdkit(rdmol)
    assert mol.num_conformers == 2 and mol.num_atoms == rdmol.GetNumAtoms()
    np.testing.assert_allclose(mol.coordinates(1), rdmol.GetConformer(ids[2]).GetPositions(), atol=1e-4)


def test_a_molecule_without_conformers_stays_without_and_cannot_be_overlaid():
    mol = ktshape.Molecule.from_smiles("c1ccccc1N")
    assert mol.num_conformers == 0
    assert mol.to_rdkit().GetNumConformers() == 0
    assert ktshape.Molecule.from_rdkit(Chem.MolFromSmiles("CCO")).num_conformers == 0
    placed = ktshape.Molecule.from_smiles("c1ccccc1N", num_conformers=1)
    with pytest.raises(ktshape.Error, match="no 3-D coordinates"):
        ktshape.overlay(placed, mol)
    with pytest.raises(ktshape.Error, match="no 3-D coordinates"):
        ktshape.score(mol, placed)


@pytest.mark.parametrize("call, error", [
    (lambda: ktshape.Molecule.from_smiles("C1CC"), ValueError),
    (lambda: ktshape.Molecule.from_smiles("CCO", num_conformers=-1), ValueError),
    (lambda: ktshape.Molecule.from_rdkit("CCO"), TypeError),
])
def test_bad_rdkit_input_raises(call, error):
    with pytest.raises(error):
        call()


def test_rdkit_input_is_not_changed():
    rdmol = Chem.AddHs(Chem.MolFromSmiles("CCN"))
    from rdkit.Chem import AllChem
    AllChem.EmbedMolecule(rdmol, randomSeed=1)
    before = rdmol.GetConformer().GetPositions().copy()
    ref = ktshape.Molecule.from_smiles("CCCN", num_conformers=1)
    result = ktshape.overlay(ref, ktshape.Molecule.from_rdkit(rdmol))
    moved = result.apply(rdmol)
    np.testing.assert_array_equal(rdmol.GetConformer().GetPositions(), before)
    assert moved.GetNumConformers() == 1
    np.testing.assert_allclose(moved.GetConformer().GetPositions(), result.moved.coordinates(), atol=1e-4)
    assert float(result.moved.to_rdkit().GetProp("ShapeTanimoto")) == pytest.approx(result.shape_tanimoto)
