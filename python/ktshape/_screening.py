"""Screening, shape queries, prepared databases and analyses."""

import collections
import collections.abc
import os
import warnings

from . import _ktshape
from ._ktshape import (
    SHAPE_MULTIPOLE_NAMES,
    Hit,
    ShapeQuery,
    max_color_score,
    max_color_tanimoto,
    max_combo_score,
    max_scaled_color_score,
    max_shape_tanimoto,
    max_tanimoto_combo,
    shape_multipoles,
    volume,
)

__all__ = [
    "Hit",
    "PrepareSummary",
    "SHAPE_MULTIPOLE_NAMES",
    "ScreenResult",
    "ShapeQuery",
    "Skipped",
    "max_color_score",
    "max_color_tanimoto",
    "max_combo_score",
    "max_scaled_color_score",
    "max_shape_tanimoto",
    "max_tanimoto_combo",
    "prepare",
    "screen",
    "shape_multipoles",
    "volume",
]

Skipped = collections.namedtuple("Skipped", ["title", "position", "reason"])
Skipped.__doc__ = "A database molecule that was left out: its title, its 0-based position and why."

PrepareSummary = collections.namedtuple("PrepareSummary", ["molecules", "conformers", "unusable", "unreadable"])
PrepareSummary.__doc__ = (
    "What prepare() wrote: molecules and conformers, the molecules screens will skip (Skipped entries) "
    "and the number of records that could not be read."
)


class ScreenResult(collections.abc.Sequence):
    """The hits of a screen, best first (a sequence of Hit), with what else the screen saw.

    ``skipped`` lists the database molecules that could not be screened (Skipped entries),
    ``screened`` counts those that were, and ``unreadable`` the records that could not be read.
    """

    def __init__(self, hits, skipped, screened, unreadable):
        self._hits = list(hits)
        self.skipped = [Skipped(*entry) for entry in skipped]
        self.screened = screened
        self.unreadable = unreadable

    def __getitem__(self, index):
        return self._hits[index]

    def __len__(self):
        return len(self._hits)

    def __repr__(self):
        return f"<ktshape.ScreenResult: {len(self)} hits of {self.screened} molecules screened, {len(self.skipped)} skipped>"


def _paths(value, what):
    """One path or an iterable of paths, as a list of str."""
    if isinstance(value, (str, bytes, os.PathLike)):
        return [os.fsdecode(value)]
    try:
        return [os.fsdecode(path) for path in value]
    except TypeError:
        raise TypeError(f"{what} must be a path or a list of paths, not {type(value).__name__}") from None


def _warn_if_incomplete(read_failed, what):
    if read_failed:
        warnings.warn(f"{what} could not be read to its end; the result covers what was read",
                      _ktshape.KTShapeWarning, stacklevel=3)


def screen(query, databases, hits=100, threads=0, confs_per_hit=1, min_score=None, shape="grid", color="exact",
           hermite_order=4, starts="inertial", max_steps=200, rank="tanimotocombo"):
    """Screen every molecule of the databases (all conformers) against the query; the best hits, best first.

    query is a Molecule (all its conformers are compared with) or a ShapeQuery; databases a path or a
    list of paths of molecule files (.sdf, .sdf.gz, .mol2, .smi) or prepared databases (.ktdb, see
    prepare()). hits is the number of hits kept, threads the scoring threads (0: all cores),
    confs_per_hit the moved conformers kept per hit, min_score the least ranking score a hit needs.
    shape (exact, analytic, grid, hermite), color (exact, analytic, grid, none), hermite_order,
    starts (inertial, random, atatom, subtesk, asis), max_steps and rank (tanimotocombo, combo, shape)
    choose how overlays are made and ranked, as the tool's options of the same names do.

    The hits are the same for any number of threads (ties keep database order). Bad options raise
    ValueError, unreadable databases or an unusable query ktshape.Error, before anything is screened.
    The GIL is released while the screen runs.
    """
    hit_list, skipped, screened, unreadable, read_failed = _ktshape._screen(
        query, _paths(databases, "databases"), hits, threads, confs_per_hit, min_score, shape, color,
        hermite_order, starts, max_steps, rank)
    _warn_if_incomplete(read_failed, "a database")
    return ScreenResult(hit_list, skipped, screened, unreadable)


def prepare(input, output, force_field="implicit", threads=0):
    """Prepare molecule files once for screening and write them to a prepared database (.ktdb).

    input is a path or a list of paths (.sdf, .sdf.gz, .mol2, .smi); every molecule is prepared
    (hydrogens suppressed, colour atoms of force_field perceived: implicit, explicit,
    implicit-norings, explicit-norings or a CFF file) on threads threads (0: all cores) and written in
    input order, kept as given, so screening the database gives the hits of screening its molecule
    files. Molecules that cannot be overlaid are kept and listed in the summary; screens skip them.
    Returns a PrepareSummary.
    """
    molecules, conformers, unusable, unreadable, read_failed = _ktshape._prepare(
        _paths(input, "input"), os.fsdecode(output), force_field, threads)
    _warn_if_incomplete(read_failed, "an input")
    return PrepareSummary(molecules, conformers, [Skipped(*entry) for entry in unusable], unreadable)
