/*
 * Builds shape Gaussians from a molecule's real, non-colour atoms, from a query's shape Gaussians
 * and from the nonzero points of a scalar grid, then sums their self overlap. Each Setup clears,
 * adds, and only then computes the overlap. constWidth_ records whether every atom Gaussian has
 * the carbon width. KTShapeMol also keeps each atom Gaussian's xyz offset and the fit's maximum
 * atom index.
 */
#include "ktshape/inquiry.h"

#include "ktshape/coloratoms.h"
#include "ktshape/prep.h"
#include "ktshape/query.h"
#include "platform/chem/Molecule.h"
#include "platform/platform/Malloca.h"
#include "platform/system/Grid.h"
#include "shape/ShapePairRows.h"

namespace KTShape {

namespace {
// Every grid point stands for a carbon-like Gaussian of this prefactor.
constexpr double gridBasePrefactor = 2.7;
// Atoms use the same prefactor as each grid point.
constexpr double atomPrefactor = 2.7;
} // namespace

KTShapeInquiry::KTShapeInquiry(const KTShapeOptions& options) : options_(&options) {}

void KTShapeInquiry::Clear() {
  // Reset here; any atom sized by its own radius or any query Gaussian of another width turns it
  // off.
  constWidth_ = true;
  gaussians_.Clear();
  gridGaussians_.Clear();
}

bool KTShapeInquiry::Setup(const KTChem::KTMolBase& mol) {
  Clear();
  Add(mol);
  selfOverlap_ = CalcSelfOverlap();
  return true;
}

bool KTShapeInquiry::Setup(const KTSystem::KTScalarGrid& grid) {
  Clear();
  Add(grid);
  selfOverlap_ = CalcSelfOverlap();
  return true;
}

bool KTShapeInquiry::Setup(const KTShapeQuery& query) {
  Clear();
  if (query.HasMolecule())
    Add(query.GetMolecule());
  if (query.HasShapeGrid())
    Add(query.GetShapeGrid());
  std::unique_ptr<KTSystem::KTIterBase<const KTSystem::KTGaussianBase>> it(query.GetShapeGaussians());
  for (; it && it->IsValid(); it->Next()) {
    const KTSystem::KTGaussianBase& g = it->Current();
    const double center[3] = {g.GetX(), g.GetY(), g.GetZ()};
    gaussians_.AddGaussian(KTShapeGaussian(g.GetPrefactor(), g.GetWidth(), center));
    if (g.GetWidth() != options_->GetCarbonWidth())
      constWidth_ = false;
  }
  selfOverlap_ = CalcSelfOverlap();
  return true;
}

void KTShapeInquiry::Add(const KTChem::KTMolBase& mol) {
  // With carbon radii each atom gets the carbon width and the precomputed carbon self overlap;
  // otherwise the width comes from the atom's radius and constWidth_ drops even if the widths
  // happen to match.
  const bool carbonRadii = options_->GetRadiiApprox() == KTOverlapRadii::Carbon;
  const double carbonWidth = options_->GetCarbonWidth();
  const double carbonSelfOverlap = options_->GetCarbonSelfOverlap();
  const float* coords = mol.GetCoords();
  for (const KTChem::KTAtomBase* atom : mol.GetAtoms()) {
    // Dummy atoms and colour atoms add no shape.
    if (atom->GetAtomicNum() == 0 || KTGetColorType(atom) != 0)
      continue;
    const float* c = coords + 3 * atom->GetIdx();
    const double center[3] = {c[0], c[1], c[2]};
    KTShapeGaussian g(static_cast<int>(atom->GetIdx()), atomPrefactor,
                      carbonRadii ? carbonWidth : options_->GetGaussWidth(atom->GetRadius()), center);
    if (carbonRadii)
      g.carbonVolume = carbonSelfOverlap;
    else
      constWidth_ = false;
    gaussians_.AddGaussian(g);
  }
}

void KTShapeInquiry::Add(const KTSystem::KTScalarGrid& grid) {
  if (grid.GetSize() == 0)
    return;
  const float s = grid.GetSpacing();
  // First grid point is the mid-point minus half the span: XDim 5, spacing 0.5, mid 0 gives x0 =
  // -1, points -1 to 1.
  const float x0 = grid.GetXMid() - (grid.GetXDim() - 1) * 0.5f * s;
  const float y0 = grid.GetYMid() - (grid.GetYDim() - 1) * 0.5f * s;
  const float z0 = grid.GetZMid() - (grid.GetZDim() - 1) * 0.5f * s;
  // Each point carries the volume of one cubic cell, s cubed.
  const double volume = static_cast<double>(s) * s * s;
  const double alpha = options_->GetCarbonWidth();
  const float* values = grid.GetValues();
  unsigned idx = 0;
  // Values are read with x varying fastest, then y, then z.
  for (unsigned k = 0; k < grid.GetZDim(); ++k)
    for (unsigned j = 0; j < grid.GetYDim(); ++j)
      for (unsigned i = 0; i < grid.GetXDim(); ++i, ++idx) {
        const float v = values[idx];
        // Empty points add no Gaussian.
        if (v == 0.0f)
          continue;
        gridGaussians_.AddGaussian(
            KTGridGaussian(v, volume, x0 + i * s, y0 + j * s, z0 + k * s, gridBasePrefactor, alpha));
      }
}

double KTShapeInquiry::CalcSelfOverlap() const {
  const auto& g = gaussians_.GetGaussians();
  // Three padding entries sit at 1e200 with zero prefactor, so a vectorised pass that reads past
  // the last real Gaussian adds nothing from them.
  const std::size_t n = g.size(), m = n + 3;
  KTPlatform::KTMallocaPtr<double> fields(5 * m);
  double* f = fields.get();
  for (std::size_t i = 0; i < m; ++i) {
    const bool real = i < n;
    f[i] = real ? g[i]->center[0] : 1e200;
    f[m + i] = real ? g[i]->center[1] : 1e200;
    f[2 * m + i] = real ? g[i]->center[2] : 1e200;
    f[3 * m + i] = real ? g[i]->exponent : 1.0;
    f[4 * m + i] = real ? g[i]->prefactor : 0.0;
  }
  // The arrays are laid out as x, y, z, exponent and prefactor, each m entries long.
  const KTFlatGaussians flat{f, f + m, f + 2 * m, f + 3 * m, f + 4 * m};
  const KTPlatform::KTSimdLevel level = KTPlatform::KTGetSimdLevel();
  double total = 0.0;
  // Each unordered pair counts twice; the diagonal once.
  for (std::size_t i = 0; i < n; ++i) {
    total += KTShapePairOverlap(*g[i], *g[i]);
    // Partners run from i+1 on, weighted 2, so three Gaussians give 3 diagonal terms plus 2 times
    // 3 pairs.
    total = KTAddShapePairOverlaps(level, total, g, flat, i, i + 1, 2.0);
  }
  // Grid Gaussians add only their own self overlaps; no grid-atom or grid-grid cross terms are
  // summed.
  for (const KTGaussianPrivate* grid : gridGaussians_.GetGaussians())
    total += static_cast<const KTGridGaussian*>(grid)->SelfOverlap();
  return total;
}

bool KTShapeMol::Setup(const KTChem::KTMolBase& fit) {
  KTShapeInquiry::Setup(fit);
  intc_.clear();
  // Offsets follow container order, which is the order of the fit's atoms.
  for (const KTGaussianPrivate* g : GetGaussians())
    intc_.push_back(3u * static_cast<unsigned>(g->index));
  maxAtomIdx_ = fit.GetMaxAtomIdx();
  return true;
}

} // namespace KTShape
