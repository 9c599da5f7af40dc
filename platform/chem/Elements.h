// Element data: symbols and van der Waals radii.
#pragma once

#include <string>

namespace KTChem {

class KTMolBase;

/// Element symbol ("C", "Cl"); "*" for atomic number 0 and "" beyond 118.
const char* KTGetAtomicSymbol(unsigned atomicNum);
/// Atomic number of a symbol (case as written: "Cl", not "CL"); 0 if unknown.
unsigned KTGetAtomicNum(const std::string& symbol);
/// Bondi's van der Waals radius in Angstrom; elements he did not tabulate get
/// 2.0, and atomic number 0 (dummy atoms) gets 0.
float KTGetBondiVdWRadius(unsigned atomicNum);
/// Sets every atom's radius to its Bondi radius.
void KTAssignBondiVdWRadii(KTMolBase& mol);

} // namespace KTChem
