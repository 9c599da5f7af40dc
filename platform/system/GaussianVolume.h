// Volumes and shape multipoles of sets of atom Gaussians.
//
// Every atom of radius R stands for the Gaussian p exp(-alpha |r - c|^2)
// with alpha = KTGetKappa(p) / R^2, so that one Gaussian alone has the
// volume of its hard sphere. A molecule is the union of its atoms:
//   volume = integral of 1 - prod_i (1 - g_i(r)) over space,
// summed exactly by inclusion-exclusion (a product of Gaussians is a Gaussian
// with a closed-form integral) over every set of mutually overlapping atoms
// whose intersection is not negligible.
//
// A Gaussian calculator (KTSystem::Gaussian) holds the settings and the
// scratch arrays, so one calculator per thread computes any number of
// molecules without allocating once its arrays have grown:
//   KTSystem::Gaussian calc;                 // the described defaults
//   double v = kt_calculate_volume_no_hydrogens(calc, mol);
//   float m[14];
//   kt_calculate_shape_multipoles(calc, mol, "atoms", m);
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

namespace KTChem {
class KTMolBase;
}

namespace KTSystem {

/// One sphere of the calculator: centre and radius, in Angstrom.
struct KTGaussianSphere {
  double x = 0.0, y = 0.0, z = 0.0;
  double radius = 0.0;
};

/// A Gaussian volume and multipole calculator: settings, in the order the
/// calculator holds them, and scratch space. Serves one thread at a time.
class Gaussian {
public:
  /// Height p of every atom Gaussian; 2.7 makes the union of bonded atoms
  /// close to the hard-sphere union.
  float prefactor = 2.7f;
  /// Added to every radius (Angstrom); 0 gives the van der Waals volume, a
  /// water probe (1.4) a solvent-accessible one.
  float probeRadius = 0.0f;
  /// Largest number of atoms in one intersection term; 0 sums every order.
  unsigned maxOrder = 0;
  /// Spheres with a smaller radius (Angstrom) are left out: colour atoms
  /// and atoms without a radius carry 0.
  float minRadius = 0.1f;
  /// The volume returned is never below this (Angstrom^3). With the lowest
  /// float it is the plain inclusion-exclusion sum, which is what molecules
  /// need; a caller that wants a non-negative volume for odd inputs (many
  /// atoms piled on one spot) sets 0.
  float minVolume = std::numeric_limits<float>::lowest();
  /// Intersection terms (and every larger intersection that contains them)
  /// whose volume is below this fraction of the smallest single-atom volume
  /// are left out; 0 takes 1e-5, which keeps drug-sized molecules within
  /// 2e-5 of the full sum.
  float relativeCutoff = 0.0f;
  /// Conformer index whose coordinates the molecule routines read, when the
  /// molecule has several; -1 reads the active conformer.
  int conformer = -1;

  /// Volume (Angstrom^3) of the union of the spheres' Gaussians; 0 when no
  /// sphere is large enough.
  double Volume(const std::vector<KTGaussianSphere>& spheres);

  /// The 14 shape multipoles of the sum of the spheres' Gaussians (the
  /// density rho = sum_i g_i):
  ///   out[0]      self-overlap of the density, integral of rho^2 (Angstrom^3);
  ///   out[1..3]   principal second moments about the centroid, per unit
  ///               density volume (Angstrom^2), largest first;
  ///   out[4..13]  the third-moment (octupole) tensor about the centroid, per
  ///               unit density volume (Angstrom^3), in the right-handed
  ///               principal frame: xxx, yyy, zzz, xxy, xxz, xyy, yyz, xzz,
  ///               yzz, xyz (x along the largest second moment).
  /// The axis signs are chosen so that xxx and yyy are not negative; a
  /// rigidly moved copy of the spheres gives the same numbers. A 180-degree
  /// turn about the frame's z axis flips the components whose x and y powers
  /// add to an odd number, about x those with odd y plus z, about y those
  /// with odd x plus z: the sign patterns a comparison of multipoles must try
  /// where xxx or yyy are near zero. False, out untouched, when no sphere is
  /// large enough.
  bool Multipoles(const std::vector<KTGaussianSphere>& spheres, float out[14]);

  /// Whether Multipoles reports the irreducible (traceless) octupole, the
  /// third moment less its traces, instead of the plain third moment.
  bool irreducibleOctopoles = true;

private:
  struct Atom {
    double x, y, z, alpha;
  };
  // The Gaussian of an intersection: exp(logWeight - alpha |r - (x,y,z)|^2).
  struct Term {
    double alpha, x, y, z, logWeight;
  };
  void Flatten(const std::vector<KTGaussianSphere>& spheres);
  void FindNeighbours(double cutoff);
  double SumSupersets(const Term& t, unsigned order, std::size_t begin, std::size_t end, double cutoff);
  void AppendCommonNeighbours(std::size_t begin, std::size_t end, unsigned j);

  // Scratch, kept between calls so that a calculator stops allocating once
  // its arrays have grown to the largest molecule seen.
  std::vector<Atom> atoms_;
  std::vector<unsigned> order_;
  std::vector<unsigned> pairs_;
  std::vector<unsigned> neighbourStart_;
  std::vector<unsigned> neighbours_;
  std::vector<unsigned> candidates_;
  double logPrefactor_ = 0.0;
};

/// Switch irreducible octupoles off or on for the calculator.
inline void kt_shape_multipoles_irreducible_octopoles_off(Gaussian& calc) { calc.irreducibleOctopoles = false; }
inline void kt_shape_multipoles_irreducible_octopoles_on(Gaussian& calc) { calc.irreducibleOctopoles = true; }

/// Volume of a molecule's atoms (their radii; see Gaussian::minRadius),
/// hydrogen atoms included or left out.
double kt_calculate_volume_with_hydrogens(Gaussian& calc, const KTChem::KTMolBase& mol);
double kt_calculate_volume_no_hydrogens(Gaussian& calc, const KTChem::KTMolBase& mol);

/// Shape multipoles (Gaussian::Multipoles, 14 values) of a molecule: mode
/// "atoms" one Gaussian per atom, "bonds" one per bond at its midpoint with
/// the mean radius of its two atoms, "full" both. Hydrogens (and bonds to
/// them) in or out. Returns 1 on success, 0 for an unknown mode or when there
/// is nothing to compute.
int kt_calculate_shape_multipoles_with_hydrogens(Gaussian& calc, const KTChem::KTMolBase& mol, const char* mode,
                                                 float* out);
int kt_calculate_shape_multipoles(Gaussian& calc, const KTChem::KTMolBase& mol, const char* mode, float* out);

} // namespace KTSystem
