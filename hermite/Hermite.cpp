// KTHermiteOptions and KTHermite: one expansion of a molecule, a shape query
// or a grid, and its image on a cube.
#include "ktshape/hermite.h"

#include "ktshape/query.h"
#include "platform/chem/Molecule.h"
#include "platform/system/Grid.h"
#include "platform/system/MakeGaussians.h"
#include "platform/system/Throw.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace KTShape {

namespace {

// Bounds on the points per axis of the cube that CreateGrid builds; a wanted count outside them is
// clamped.
constexpr unsigned kMinGridPoints = 5;
constexpr unsigned kMaxGridPoints = 300;

/// Centroid of the Gaussians' centres; the origin for none.
void Centroid(const KTSystem::KTGaussianContainerBase& gaussians, double* centre) {
  // Zeroed first, so an empty container leaves the centre at the origin.
  centre[0] = centre[1] = centre[2] = 0.0;
  const unsigned count = gaussians.NumGaussians();
  if (count == 0)
    return;
  // The iterator is owned by the unique_ptr and released when the function returns.
  std::unique_ptr<KTSystem::KTIterBase<const KTSystem::KTGaussianBase>> it(gaussians.GetGaussians());
  for (; it->IsValid(); it->Next()) {
    centre[0] += it->Current().GetX();
    centre[1] += it->Current().GetY();
    centre[2] += it->Current().GetZ();
  }
  for (int axis = 0; axis < 3; ++axis)
    centre[axis] /= count;
}

/// Moves every Gaussian by -centre.
void ShiftGaussians(KTSystem::KTGaussianContainerBase& gaussians, const double* centre) {
  std::unique_ptr<KTSystem::KTIterBase<KTSystem::KTGaussianBase>> it(gaussians.GetGaussians());
  for (; it->IsValid(); it->Next()) {
    KTSystem::KTGaussianBase& g = it->Current();
    g.SetCenter(g.GetX() - centre[0], g.GetY() - centre[1], g.GetZ() - centre[2]);
  }
}

/// Twice the largest distance of any atom from centre along any axis.
double MolExtent(const KTChem::KTMolBase& mol, const double* centre) {
  // Starts at a tiny positive value rather than zero, so the extent stays positive for an empty
  // molecule or one whose atoms all sit on the centre.
  double extent = 2.2250738585072014e-308;
  float xyz[3];
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms()) {
    mol.GetCoords(atom, xyz);
    for (int axis = 0; axis < 3; ++axis)
      extent = std::max(extent, 2.0 * std::fabs(xyz[axis] - centre[axis]));
  }
  return extent;
}

/// A copy of mol moved by -centre.
KTChem::KTGraphMol ShiftedCopy(const KTChem::KTMolBase& mol, const double* centre) {
  KTChem::KTGraphMol copy(mol);
  // The coordinates are read as interleaved x, y, z triples, so v % 3 picks the axis of each
  // value.
  std::vector<double> xyz(3u * copy.GetMaxAtomIdx());
  copy.GetCoords(xyz.data());
  for (std::size_t v = 0; v < xyz.size(); ++v)
    xyz[v] -= centre[v % 3];
  copy.SetCoords(xyz.data());
  return copy;
}

// Each axis stores L = lambda^2 / 2; GetLambda inverts this as sqrt(2L). For example, lambda 2
// gives L 2, and sqrt(4) gives back 2.
KTPolyBasis HermiteBasisOf(const KTHermiteOptions& options) {
  return KTPolyBasis(2, options.GetNPolyMax(), 0.5 * options.GetLambdaX() * options.GetLambdaX(),
                     0.5 * options.GetLambdaY() * options.GetLambdaY(),
                     0.5 * options.GetLambdaZ() * options.GetLambdaZ());
}

// Molecule expansions keep the default zero spacing and counts; the grid Setup passes the lattice
// spacing and dimensions instead.
KTPrep HermitePrepOf(const KTHermiteOptions& options, double s = 0.0, unsigned nx = 0, unsigned ny = 0,
                     unsigned nz = 0) {
  const KTPolyBasis basis = HermiteBasisOf(options);
  return KTPrep(2, options.GetNPolyMax(), s, nx, ny, nz, basis.GetL(0), basis.GetL(1), basis.GetL(2));
}

} // namespace

bool KTHermiteOptions::SetNPolyMax(unsigned n) {
  // A rejected order leaves the previous nPolyMax_ in place.
  if (n > KTHermiteMaxOrder) {
    KTSystem::KTThrow::Warning(
        "The entered value of NPolyMax (%d) is larger than the maximum allowed one (%d). Will be ignored.",
        static_cast<int>(n), static_cast<int>(KTHermiteMaxOrder));
    return false;
  }
  nPolyMax_ = n;
  return true;
}

bool KTHermite::GetCoefficients(std::vector<double>& out) const {
  out = coefficients_;
  return true;
}

bool KTHermite::TakeExpansion(const KTPrep& prep) {
  coefficients_ = prep.GetCoefficients();
  const std::size_t N = options_.GetNPolyMax();
  // A full basis of order N has one term for each i + j + k <= N, which is (N+1)(N+2)(N+3)/6
  // terms; for N = 2 that is 3*4*5/6 = 10. On a mismatch the coefficients are kept but
  // selfOverlap_ is not updated.
  if (coefficients_.size() * 6 != (N + 1) * (N + 2) * (N + 3))
    return false;
  selfOverlap_ = prep.PrepCalcSelfOverlap();
  return true;
}

bool KTHermite::Setup(const KTChem::KTMolBase& mol) {
  KTSystem::KTGaussianContainer gaussians;
  KTSystem::KTMakeGaussians(mol, gaussians, KTHermiteAtomPrefactor);
  // The expansion centre is the centroid of the Gaussians, or else the origin.
  if (centreOnObject_)
    Centroid(gaussians, centre_);
  else
    centre_[0] = centre_[1] = centre_[2] = 0.0;
  // The extent is measured about the chosen centre; CreateGrid later sizes its cube from it.
  extent_ = MolExtent(mol, centre_);
  coefficients_.clear();
  // The lambdas are fitted on a molecule shifted by the same centre as the Gaussians. They are
  // written back into options_, so they also govern later Setup calls and CreateGrid.
  if (options_.GetUseOptimalLambdas()) {
    const unsigned N = options_.GetNPolyMax();
    const std::vector<double> lambdas = centreOnObject_ ? GetBestLambdas(N, options_, ShiftedCopy(mol, centre_))
                                                        : GetBestLambdas(N, options_, mol);
    options_.SetLambdaX(lambdas[0]);
    options_.SetLambdaY(lambdas[1]);
    options_.SetLambdaZ(lambdas[2]);
  }
  // The shift must follow the centroid, and the prep must be built after the lambdas are set,
  // because HermitePrepOf reads them from options_.
  ShiftGaussians(gaussians, centre_);
  KTPrep prep = HermitePrepOf(options_);
  prep.PrepCalcCoefficients(gaussians);
  return TakeExpansion(prep);
}

bool KTHermite::Setup(const KTShapeQuery& query) {
  const KTShapeOptions shapeOptions;
  KTShapeInquiry inquiry(shapeOptions);
  inquiry.Setup(query);
  return Setup(inquiry);
}

bool KTHermite::Setup(const KTShapeInquiry& inquiry) {
  KTChem::KTGraphMol carbons;
  // Each Gaussian becomes a carbon atom at its centre, with coordinates rounded to float, and the
  // molecule path rebuilds the Gaussians from these atoms.
  for (const KTGaussianPrivate* g : inquiry.GetGaussians()) {
    const float xyz[3] = {static_cast<float>(g->center[0]), static_cast<float>(g->center[1]),
                          static_cast<float>(g->center[2])};
    carbons.SetCoords(carbons.NewAtom(6), xyz);
  }
  return Setup(carbons);
}

bool KTHermite::Setup(const KTSystem::KTScalarGrid& grid) {
  coefficients_.clear();
  const double s = grid.GetSpacing();
  const unsigned n[3] = {grid.GetXDim(), grid.GetYDim(), grid.GetZDim()};
  // For example, dimensions 40, 30 and 20 at spacing 0.5 give an extent of (40 + 1) * 0.5 = 20.5.
  extent_ = (std::max({n[0], n[1], n[2]}) + 1.0) * s;
  // The projection treats the grid as centred on the expansion centre, so
  // the centre is the grid's own mid point wherever the grid lies.
  centre_[0] = grid.GetXMid();
  centre_[1] = grid.GetYMid();
  centre_[2] = grid.GetZMid();
  KTPrep prep = HermitePrepOf(options_, s, n[0], n[1], n[2]);
  // On failure the coefficients stay cleared and false is returned.
  if (!prep.PrepCalcCoefficients(grid))
    return false;
  return TakeExpansion(prep);
}

void KTHermite::CreateGrid(KTSystem::KTScalarGrid& grid, float spacing) const {
  // The negated comparison also rejects NaN.
  if (!(spacing > 0.0f) || !std::isfinite(spacing)) {
    KTSystem::KTThrow::Error("KTHermite::CreateGrid: the spacing must be a positive number (%g)", spacing);
    return;
  }
  // Counted in double so that a tiny spacing cannot overflow the conversion.
  const double wanted = std::floor((extent_ + 6.0) / spacing + 1.0) + 1.0;
  // Counts below 5 become 5 and counts above 300 become 300; counts in between are used as they
  // are.
  unsigned n = wanted < kMinGridPoints ? kMinGridPoints : kMaxGridPoints;
  if (wanted >= kMinGridPoints && wanted <= kMaxGridPoints)
    n = static_cast<unsigned>(wanted);
  if (wanted > kMaxGridPoints) {
    KTSystem::KTThrow::Warning("The grid spacing for this molecule, requires grid size exceeding maximum allowed "
                               "of %d, in order to cover the entire molecule. Instead maximum value will be used. "
                               "Try increasing spacing size.",
                               static_cast<int>(kMaxGridPoints));
    n = kMaxGridPoints;
  }
  // The image uses the current lambdas in options_ and centre_, so the cube is centred where the
  // expansion was made.
  KTEvaluateExpansionOnCube(HermiteBasisOf(options_), coefficients_, n, spacing, centre_, grid);
}

} // namespace KTShape
