// Moving hydrogens between atoms of their own and counts on heavy atoms.
#pragma once

namespace KTChem {

class KTMolBase;

/// Turns hydrogen atoms into counts on their heavy atom. A hydrogen stays an
/// atom when it is charged, bonded to another hydrogen or to more or fewer
/// than one atom, when retainPolar is set and its neighbour is N, O, S or P,
/// and when retainIsotopes is set and it is deuterium or tritium. Stereo is
/// not modelled, so retainStereo keeps nothing extra. Returns the number of
/// hydrogens removed; atom indices keep their gaps until Sweep().
unsigned KTSuppressHydrogens(KTMolBase& mol, bool retainPolar = false, bool retainStereo = false,
                             bool retainIsotopes = false);

/// Turns hydrogen counts into hydrogen atoms bonded to their heavy atom
/// (only on N, O, S and P when polarOnly). With setCoords the new hydrogens
/// are placed from the neighbour geometry in every conformer; otherwise they
/// sit at the origin. Returns the number of hydrogens added.
unsigned KTAddExplicitHydrogens(KTMolBase& mol, bool polarOnly = false, bool setCoords = true);

} // namespace KTChem
