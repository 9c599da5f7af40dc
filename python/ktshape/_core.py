"""Molecules, colour force fields, scoring and overlays."""

from ._ktshape import Molecule, read_molecules

__all__ = ["Molecule", "read_molecules"]
