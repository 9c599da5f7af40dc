"""Molecules, colour force fields, scoring and overlays.

RDKit interoperation goes through mol blocks, one per conformer, so that a
molecule keeps its atoms, hydrogens and atom order both ways. RDKit is
imported only by the functions that need it.
"""

from typing import List, NamedTuple, Tuple

import numpy as np

from ._ktshape import (
    ColorForceField,
    Error,
    Molecule,
    MoleculeReader,
    OverlayResult,
    Score,
    _features,
    overlay,
    overlay_all,
    read_molecules,
    score,
    write_molecules,
)

__all__ = [
    "ColorForceField",
    "Feature",
    "Molecule",
    "MoleculeReader",
    "OverlayResult",
    "Score",
    "apply_transform",
    "features",
    "overlay",
    "overlay_all",
    "read_molecule",
    "read_molecules",
    "score",
    "write_molecules",
]

# Conformer generation is seeded by default, so that a script gives the same
# conformers, and therefore the same scores, every time it runs.
DEFAULT_SEED = 0xF00D


def read_molecule(path):
    """The first molecule of a file (all its conformers); ktshape.Error when there is none."""
    with MoleculeReader(path) as reader:
        for mol in reader:
            return mol
    raise Error(f"no molecule could be read from {path}")


class Feature(NamedTuple):
    """A colour feature: its type name, the indices of the atoms it stands for and its centre (Angstrom)."""

    type_name: str
    atoms: Tuple[int, ...]
    position: Tuple[float, float, float]


def features(mol, force_field="implicit") -> List[Feature]:
    """The colour features the force field perceives on the molecule's first conformer.

    Hydrogens are suppressed first, as for overlays; atom indices refer to the
    molecule's own atoms. force_field is a ColorForceField, a built-in name
    (implicit, explicit, implicit-norings, explicit-norings) or a CFF file.
    """
    return [Feature(name, tuple(atoms), tuple(xyz)) for name, atoms, xyz in _features(mol, force_field)]


def _rdkit_chem():
    try:
        from rdkit import Chem
    except ImportError as error:  # pragma: no cover - depends on the installation
        raise ImportError("RDKit is needed for this function (pip install rdkit)") from error
    return Chem


def _from_rdkit(rdmol):
    Chem = _rdkit_chem()
    if not isinstance(rdmol, Chem.Mol):
        raise TypeError(f"expected an rdkit.Chem.Mol, not {type(rdmol).__name__}")
    if rdmol.GetNumConformers() == 0:
        # RDKit would write computed 2-D coordinates; every atom at the origin
        # is how a molecule without conformers reads.
        rdmol = Chem.Mol(rdmol)
        rdmol.AddConformer(Chem.Conformer(rdmol.GetNumAtoms()), assignId=True)
    blocks = [Chem.MolToMolBlock(rdmol, confId=conf.GetId()) for conf in rdmol.GetConformers()]
    return Molecule.from_molblock("$$$$\n".join(blocks) + "$$$$\n")


def _to_rdkit(self, sanitize=True):
    Chem = _rdkit_chem()
    supplier = Chem.SDMolSupplier()
    supplier.SetData(self.to_molblock(conformer=0 if self.num_conformers else None), removeHs=False,
                     sanitize=sanitize)
    rdmol = next(supplier, None)
    if rdmol is None:
        raise Error(f"RDKit cannot read the molecule \"{self.title}\"")
    template = Chem.Conformer(rdmol.GetConformer())
    rdmol.RemoveAllConformers()
    for index in range(self.num_conformers):
        rdmol.AddConformer(_conformer_at(template, self.coordinates(index)), assignId=True)
    return rdmol


def _conformer_at(template, xyz):
    from rdkit.Geometry import Point3D

    conf = type(template)(template)
    for atom, position in enumerate(xyz):
        conf.SetAtomPosition(atom, Point3D(*map(float, position)))
    return conf


def _from_smiles(smiles, num_conformers=0, seed=DEFAULT_SEED, title=None):
    Chem = _rdkit_chem()
    from rdkit.Chem import AllChem

    if num_conformers < 0:
        raise ValueError(f"num_conformers must be 0 or more, not {num_conformers}")
    parsed = Chem.MolFromSmiles(smiles)
    if parsed is None:
        raise ValueError(f"RDKit cannot parse the SMILES {smiles!r}")
    rdmol = Chem.AddHs(parsed)
    rdmol.SetProp("_Name", smiles if title is None else title)
    if num_conformers:
        params = AllChem.ETKDGv3()
        params.randomSeed = seed
        if not AllChem.EmbedMultipleConfs(rdmol, numConfs=num_conformers, params=params):
            raise Error(f"RDKit could not generate conformers for {smiles!r}")
    return _from_rdkit(rdmol)


def apply_transform(rdmol, transform, conformer=0):
    """A copy of an RDKit molecule with one conformer: its conformer number `conformer` (in conformer
    order) moved by the 4x4 transform (p' = T[:3, :3] @ p + T[:3, 3]). The input is not changed."""
    Chem = _rdkit_chem()
    matrix = np.asarray(transform, dtype=np.float64)
    if matrix.shape != (4, 4):
        raise ValueError(f"transform must be a 4x4 matrix, not of shape {matrix.shape}")
    conformers = list(rdmol.GetConformers())
    if not 0 <= conformer < len(conformers):
        raise IndexError(f"conformer {conformer} out of range (the molecule has {len(conformers)})")
    source = conformers[conformer]
    moved_xyz = np.asarray(source.GetPositions()) @ matrix[:3, :3].T + matrix[:3, 3]
    moved = Chem.Mol(rdmol)
    moved.RemoveAllConformers()
    moved.AddConformer(_conformer_at(source, moved_xyz), assignId=True)
    return moved


def _apply(self, rdmol, conformer=None):
    return apply_transform(rdmol, self.transform, self.fit_conformer if conformer is None else conformer)


_from_rdkit.__doc__ = """A Molecule from an rdkit.Chem.Mol: its atoms in order (hydrogens as present), its title
(_Name) and every conformer. A Mol without conformers gives a Molecule without conformers."""
_to_rdkit.__doc__ = """An rdkit.Chem.Mol with the same atoms in the same order, hydrogens kept, the title as _Name,
the SD data of the first conformer as properties and every conformer. sanitize as RDKit's readers take it."""
_from_smiles.__doc__ = """A Molecule from SMILES with explicit hydrogens. With num_conformers > 0, conformers come
from RDKit's ETKDG v3 with the given seed; without, the molecule has none and cannot be overlaid. The title is the
SMILES unless given."""
_apply.__doc__ = """A copy of an RDKit molecule (the fit molecule) with one conformer moved onto the reference by
this overlay: the fit conformer of the overlay unless another is given."""

Molecule.from_rdkit = staticmethod(_from_rdkit)
Molecule.to_rdkit = _to_rdkit
Molecule.from_smiles = staticmethod(_from_smiles)
OverlayResult.apply = _apply
