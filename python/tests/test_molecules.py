import pytest

import ktshape


def test_reads_every_molecule_of_a_file(data_dir):
    mols = ktshape.read_molecules(str(data_dir / "cdk2.sdf"))
    assert len(mols) > 10
    assert all(m.num_atoms > 0 and m.num_conformers == 1 for m in mols)


def test_a_missing_file_raises_with_the_library_message(tmp_path):
    with pytest.raises(ktshape.Error, match="cannot read"):
        ktshape.read_molecules(str(tmp_path / "missing.sdf"))
