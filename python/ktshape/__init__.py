"""ktshape: compare molecules by 3-D Gaussian shape and colour (chemical
features), find the overlay that maximises their overlap, and screen
multi-conformer libraries against a query."""

from ._ktshape import Error, KTShapeWarning, Molecule, read_molecules

__all__ = ["Error", "KTShapeWarning", "Molecule", "read_molecules"]
