#!/usr/bin/python3
"""Builds the multi-conformer screening library (examples/library.sdf.gz).

    make_library.py [--repeat N] [--from FILE] [OUT]

OUT defaults to library.sdf.gz beside this script and is gzipped when it ends
in .gz. --repeat N writes the library N times in a row, for memory benchmarks;
--from FILE repeats an already built library instead of generating it again
(generation takes about ten minutes on two cores).
Needs RDKit 2022.09 (Debian: python3-rdkit, rdkit-data); the output is the same
on every run with the same RDKit release.
"""
import argparse
import gzip
import os

from rdkit import Chem
from rdkit.Chem import AllChem, rdMolDescriptors
from rdkit.Chem.EnumerateStereoisomers import EnumerateStereoisomers, StereoEnumerationOptions

HERE = os.path.dirname(os.path.abspath(__file__))
CDK2 = os.path.join(HERE, "cdk2_ligands.sdf")
DRUGS = os.path.join(HERE, "..", "tests", "data", "drugs.sdf")
BZR = "/usr/share/RDKit/Projects/DbCLI/testData/bzr.sdf"
NCI = "/usr/share/RDKit/Data/NCI/first_200.props.sdf"

SEED = 42
MAX_CONFS = 50
PRUNE_RMS = 0.5  # RMSD in Angstrom below which two conformers count as one
THREADS = 2
GENERATED_HEADER = ["     RDKit          3D", "ETKDGv3 conformer, MMFF94 optimised"]


def raw_records(path):
    """Each record of an SD file as its text, without the $$$$ line."""
    with open(path) as f:
        return [r for r in f.read().split("$$$$\n") if r.strip()]


def embed_attempts(mol):
    # Most attempts on a flexible molecule land within PRUNE_RMS of an earlier
    # one; a nearly rigid one has all its conformers after a few.
    return MAX_CONFS * (4 if rdMolDescriptors.CalcNumRotatableBonds(mol) > 3 else 1)


def distinct(mol, ids):
    """Drops conformers that optimisation moved within PRUNE_RMS (heavy atoms)
    of an earlier kept one."""
    heavy = Chem.RemoveHs(mol)
    kept = []
    for i in ids:
        if all(AllChem.GetConformerRMS(heavy, k, i) >= PRUNE_RMS for k in kept):
            kept.append(i)
    return kept


def generate(mol):
    """Ids of the conformers that ETKDGv3 adds to mol, MMFF94-optimised."""
    params = AllChem.ETKDGv3()
    params.randomSeed = SEED
    params.pruneRmsThresh = PRUNE_RMS
    params.numThreads = THREADS
    ids = list(AllChem.EmbedMultipleConfs(mol, embed_attempts(mol), params))
    AllChem.MMFFOptimizeMoleculeConfs(mol, numThreads=THREADS, maxIters=2000)
    return distinct(mol, ids)[:MAX_CONFS]


def with_coords(block, conf):
    """The mol block with conf's coordinates and a header saying where they came
    from. All else is kept character for character, so every conformer of a
    molecule has the connection table by which the reader groups them."""
    lines = block.split("\n")
    for i in range(int(lines[3][:3])):
        p = conf.GetAtomPosition(i)
        lines[4 + i] = "%10.4f%10.4f%10.4f%s" % (p.x, p.y, p.z, lines[4 + i][30:])
    lines[1:3] = GENERATED_HEADER
    return "\n".join(lines)


def cdk2_ligands():
    """Each ligand's crystal record as supplied, then its generated conformers, so
    that a screen can recover the bound pose exactly."""
    for record in raw_records(CDK2):
        mol = Chem.MolFromMolBlock(record, removeHs=False)
        block = record[: record.index("M  END") + len("M  END\n")]  # without data fields
        yield [record] + [with_coords(block, mol.GetConformer(i)) for i in generate(mol)]


def generated_only(mols):
    """Generated conformers alone: these sources have no experimental pose to keep."""
    for mol in mols:
        mol.RemoveAllConformers()
        ids = generate(mol)
        block = Chem.MolToMolBlock(mol, confId=ids[0])
        yield [with_coords(block, mol.GetConformer(i)) for i in ids]


def fits(mol):
    """Drug-sized and fully typed by MMFF94 (which leaves out the metal complexes)."""
    return 15 <= mol.GetNumHeavyAtoms() <= 40 and AllChem.MMFFHasAllMoleculeParams(mol)


def drugs():
    yield from generated_only(Chem.SDMolSupplier(DRUGS, removeHs=False))


def benzodiazepine_ligands():
    # 3-D records without hydrogens: stereo comes from their coordinates.
    hydrogenated = (Chem.AddHs(m) for m in Chem.SDMolSupplier(BZR))
    yield from generated_only(m for m in hydrogenated if fits(m))


def nci_molecules():
    """2-D records without names or hydrogens. Where they leave stereo open, one
    stereoisomer stands for the compound, as ETKDG would otherwise mix them among
    the conformers of one molecule."""
    one_isomer = StereoEnumerationOptions(onlyUnassigned=True, unique=True)
    def prepared(number, mol):
        mol = Chem.AddHs(next(EnumerateStereoisomers(mol, options=one_isomer)))
        mol.SetProp("_Name", "NCI %d" % number)
        return mol
    mols = (prepared(n, m) for n, m in enumerate(Chem.SDMolSupplier(NCI), 1))
    yield from generated_only(m for m in mols if fits(m))


def build():
    """The library's text and its molecule and conformer counts."""
    molecules = [*cdk2_ligands(), *drugs(), *benzodiazepine_ligands(), *nci_molecules()]
    text = "".join(record + "$$$$\n" for m in molecules for record in m)
    return text, len(molecules), sum(map(len, molecules))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out", nargs="?", default=os.path.join(HERE, "library.sdf.gz"),
                        help="file to write (default: library.sdf.gz beside this script)")
    parser.add_argument("--repeat", type=int, default=1, metavar="N",
                        help="write the library N times in a row")
    parser.add_argument("--from", dest="source", metavar="FILE",
                        help="repeat this built library instead of generating one")
    args = parser.parse_args()
    if args.repeat < 1:
        parser.error("--repeat needs a count of at least 1")

    if args.source:
        with (gzip.open if args.source.endswith(".gz") else open)(args.source, "rt") as f:
            text = f.read()
        summary = args.source
    else:
        text, molecules, conformers = build()
        summary = "%d molecules, %d conformers" % (molecules, conformers)
    with open(args.out, "wb") as raw:
        # mtime=0 and no stored name make rebuilds byte-identical.
        out = gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0) if args.out.endswith(".gz") else raw
        with out:
            for _ in range(args.repeat):
                out.write(text.encode())
    print("%s x %d -> %s" % (summary, args.repeat, args.out))


if __name__ == "__main__":
    main()
