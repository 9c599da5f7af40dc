"""ktshape from Python beside RDKit: overlay two CDK2 ligands given as RDKit molecules, then screen the
bundled multi-conformer library against the bundled query and print the best hits.

    PYTHONPATH=build/python /usr/bin/python3 examples/python_example.py
"""

import pathlib
import sys

from rdkit import Chem

import ktshape

EXAMPLES = pathlib.Path(__file__).resolve().parent


def overlay_ligands(ligands_file=EXAMPLES / "cdk2_ligands.sdf"):
    """Overlays the second CDK2 ligand onto the first, both read with RDKit, and moves an RDKit copy of the
    second onto the first; returns the overlay and the moved RDKit molecule."""
    supplier = Chem.SDMolSupplier(str(ligands_file), removeHs=False)
    ref, fit = supplier[0], supplier[1]
    result = ktshape.overlay(ktshape.Molecule.from_rdkit(ref), ktshape.Molecule.from_rdkit(fit))
    moved = result.apply(fit)
    print(f"{fit.GetProp('_Name')} onto {ref.GetProp('_Name')}: shape Tanimoto {result.shape_tanimoto:.3f}, "
          f"colour Tanimoto {result.color_tanimoto:.3f}, combo {result.tanimoto_combo:.3f}")
    return result, moved


def screen_library(query_file=EXAMPLES / "query.sdf", library=EXAMPLES / "library.sdf.gz", top=10):
    """Screens the library against the first molecule of the query file; prints and returns the top hits."""
    query = ktshape.read_molecules(str(query_file))[0]
    hits = ktshape.screen(query, library, hits=top)
    print(f"{hits.screened} molecules screened against {query.title}; the best {len(hits)}:")
    print(f"{'Title':24} {'ShapeTanimoto':>13} {'ColorTanimoto':>13} {'TanimotoCombo':>13}")
    for hit in hits:
        print(f"{hit.title[:24]:24} {hit.shape_tanimoto:13.4f} {hit.color_tanimoto:13.4f} {hit.tanimoto_combo:13.4f}")
    return hits


def main():
    overlay_ligands()
    screen_library()
    return 0


if __name__ == "__main__":
    sys.exit(main())
