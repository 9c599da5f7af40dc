import os
from typing import Iterable, List, NamedTuple, Optional, Sequence, Tuple, Union, overload

import numpy

from ._ktshape import Molecule

_Path = Union[str, os.PathLike]
_Paths = Union[_Path, Iterable[_Path]]

SHAPE_MULTIPOLE_NAMES: Tuple[str, ...]

class Skipped(NamedTuple):
    title: str
    position: int
    reason: str

class PrepareSummary(NamedTuple):
    molecules: int
    conformers: int
    unusable: List[Skipped]
    unreadable: int

class Hit:
    title: str
    position: int
    rank: float
    ref_conf_idx: int
    fit_conf_idx: int
    shape_tanimoto: float
    color_tanimoto: float
    tanimoto_combo: float
    combo_score: float
    overlap: float
    ref_self_overlap: float
    fit_self_overlap: float
    color_score: float
    ref_self_color: float
    fit_self_color: float
    ref_tversky: float
    fit_tversky: float
    ref_color_tversky: float
    fit_color_tversky: float
    ref_tversky_combo: float
    fit_tversky_combo: float
    molecules: List[Molecule]
    def as_dict(self) -> dict: ...

class ScreenResult(Sequence[Hit]):
    skipped: List[Skipped]
    screened: int
    unreadable: int
    @overload
    def __getitem__(self, index: int) -> Hit: ...
    @overload
    def __getitem__(self, index: slice) -> List[Hit]: ...
    def __len__(self) -> int: ...

class ShapeQuery:
    title: str
    @property
    def num_shape_gaussians(self) -> int: ...
    @property
    def num_color_gaussians(self) -> int: ...
    @property
    def has_molecule(self) -> bool: ...
    @property
    def has_shape_grid(self) -> bool: ...
    @property
    def has_color(self) -> bool: ...
    @property
    def force_field(self) -> Optional[str]: ...
    @property
    def consensus_score(self) -> Optional[float]: ...
    @staticmethod
    def read(path: str) -> "ShapeQuery": ...
    def write(self, path: str) -> None: ...
    @staticmethod
    def from_molecule(molecule: Molecule, force_field: str = "implicit", title: Optional[str] = None) -> "ShapeQuery": ...
    @staticmethod
    def from_ligands(ligands: Sequence[Molecule], per_model: int = 3, best: int = 1, merge_color: bool = True,
                     merge_shape: bool = False, force_field: str = "implicit",
                     title: Optional[str] = None) -> List["ShapeQuery"]: ...

def screen(query: Union[Molecule, ShapeQuery], databases: _Paths, hits: int = 100, threads: int = 0,
           confs_per_hit: int = 1, min_score: Optional[float] = None, shape: str = "grid", color: str = "exact",
           hermite_order: int = 4, starts: str = "inertial", max_steps: int = 200,
           rank: str = "tanimotocombo") -> ScreenResult: ...
def prepare(input: _Paths, output: _Path, force_field: str = "implicit", threads: int = 0) -> PrepareSummary: ...
def volume(molecule: Molecule, hydrogens: bool = False) -> float: ...
def shape_multipoles(molecule: Molecule, hydrogens: bool = False) -> numpy.ndarray: ...
def max_shape_tanimoto(ref: Molecule, fit: Molecule, force_field: str = "implicit") -> float: ...
def max_color_tanimoto(ref: Molecule, fit: Molecule, force_field: str = "implicit") -> float: ...
def max_tanimoto_combo(ref: Molecule, fit: Molecule, force_field: str = "implicit") -> float: ...
def max_color_score(ref: Molecule, fit: Molecule, force_field: str = "implicit") -> float: ...
def max_scaled_color_score(ref: Molecule, fit: Molecule, force_field: str = "implicit") -> float: ...
def max_combo_score(ref: Molecule, fit: Molecule, force_field: str = "implicit") -> float: ...
