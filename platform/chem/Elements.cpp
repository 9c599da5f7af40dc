/*
 * Maps atomic numbers to element symbols and back through one table indexed by atomic number. It
 * looks up van der Waals radii in a short table of (atomic number, radius) pairs and falls back to
 * a fixed radius for numbers the table lacks. KTAssignBondiVdWRadii walks a molecule's atoms and
 * stores each atom's radius through SetRadius.
 */
#include "platform/chem/Elements.h"

#include "platform/chem/Molecule.h"

#include <cstring>

namespace KTChem {

namespace {

// The index is the atomic number and entry 0 is the placeholder "*", so lookups by number need no
// offset.
const char* const symbols[] = {
    "*",  "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si",
    "P",  "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu",
    "Zn", "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru",
    "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr",
    "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",
    "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac",
    "Th", "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf",
    "Db", "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og"};
// One past the highest atomic number in the table; it bounds both lookups.
constexpr unsigned numSymbols = sizeof(symbols) / sizeof(symbols[0]);

// Bondi, J. Phys. Chem. 68 (1964) 441, Table I, by atomic number.
struct BondiRadius {
  unsigned atomicNum;
  float radius;
};
const BondiRadius bondi[] = {
    {1, 1.20f},  {2, 1.40f},  {3, 1.82f},  {6, 1.70f},  {7, 1.55f},  {8, 1.52f},  {9, 1.47f},
    {10, 1.54f}, {11, 2.27f}, {12, 1.73f}, {14, 2.10f}, {15, 1.80f}, {16, 1.80f}, {17, 1.75f},
    {18, 1.88f}, {19, 2.75f}, {28, 1.63f}, {29, 1.40f}, {30, 1.39f}, {31, 1.87f}, {33, 1.85f},
    {34, 1.90f}, {35, 1.85f}, {36, 2.02f}, {46, 1.63f}, {47, 1.72f}, {48, 1.58f}, {49, 1.93f},
    {50, 2.17f}, {52, 2.06f}, {53, 1.98f}, {54, 2.16f}, {78, 1.72f}, {79, 1.66f}, {80, 1.55f},
    {81, 1.96f}, {82, 2.02f}, {92, 1.86f}};
constexpr float untabulatedRadius = 2.0f;

} // namespace

const char* KTGetAtomicSymbol(unsigned atomicNum) {
  // Numbers past the table give an empty string rather than null, so callers can print or compare
  // the result without a check.
  return atomicNum < numSymbols ? symbols[atomicNum] : "";
}

unsigned KTGetAtomicNum(const std::string& symbol) {
  // Starts at 1, so "*" falls through to the final 0 just like any unmatched string. The match is
  // exact and case-sensitive, so "CL" gives 0.
  for (unsigned z = 1; z < numSymbols; ++z)
    if (symbol == symbols[z])
      return z;
  return 0;
}

float KTGetBondiVdWRadius(unsigned atomicNum) {
  if (atomicNum == 0)
    return 0.0f;
  // Linear scan of the short table: 6 finds 1.70, while 5 has no entry and gets the fallback.
  for (const BondiRadius& entry : bondi)
    if (entry.atomicNum == atomicNum)
      return entry.radius;
  return untabulatedRadius;
}

void KTAssignBondiVdWRadii(KTMolBase& mol) {
  // Overwrites every atom's radius, so dummy atoms (number 0) end with radius 0.
  for (KTAtomBase* atom : mol.GetAtoms())
    atom->SetRadius(KTGetBondiVdWRadius(atom->GetAtomicNum()));
}

} // namespace KTChem
