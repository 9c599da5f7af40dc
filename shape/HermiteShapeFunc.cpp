// The Hermite shape function: fit atom Gaussians scored against the Hermite
// expansion of the reference.
#include "ktshape/hermite.h"

#include "ktshape/gaussian.h"
#include "platform/system/Gaussian.h"

#include <algorithm>

#include <cmath>

namespace KTShape {

namespace {

/// Reports Tanimoto 1 instead of a few float steps above it when the overlap
/// exceeds the mean of the two self overlaps only by rounding: the overlap of
/// two expansions of the same density in the same place equals either self
/// overlap in exact arithmetic.
float ClampRoundingExcess(float overlap, float refSelf, float fitSelf) {
  const float mean = 0.5f * (refSelf + fitSelf);
  return overlap > mean && overlap - mean <= 8.0f * 1.1920929e-07f * mean ? mean : overlap;
}

} // namespace

KTHermiteShapeFunc::KTHermiteShapeFunc(const KTShapeOptions& options)
    : KTHermiteShapeFunc(options, KTHermiteOptions(), KTHermiteOptions()) {}

KTHermiteShapeFunc::KTHermiteShapeFunc(const KTHermiteOptions& ref, const KTHermiteOptions& fit)
    : KTHermiteShapeFunc(KTShapeOptions(), ref, fit) {}

KTHermiteShapeFunc::KTHermiteShapeFunc(const KTShapeOptions& options, const KTHermiteOptions& ref,
                                       const KTHermiteOptions& fit)
    : KTShapeFunc(options), refOptions_(ref), fitOptions_(fit) {}

KTHermiteShapeFunc::KTHermiteShapeFunc(const KTHermiteShapeFunc& other)
    : KTOverlapFuncBase(other), KTShapeFunc(other), refOptions_(other.refOptions_), fitOptions_(other.fitOptions_) {}

KTHermiteShapeFunc& KTHermiteShapeFunc::operator=(const KTHermiteShapeFunc& other) {
  if (this != &other) {
    KTShapeFunc::operator=(other);
    refOptions_ = other.refOptions_;
    fitOptions_ = other.fitOptions_;
    overlap_ = KTHermiteOverlap();
  }
  return *this;
}

template <class Ref> bool KTHermiteShapeFunc::SetupHermiteRef(const Ref& ref) {
  // Expanded about its own centre: a basis centred on the origin captures
  // little of a reference that sits away from it.
  KTHermite expansion(refOptions_);
  expansion.SetCentreOnObject(true);
  expansion.Setup(ref);
  overlap_.SetupRef(expansion);
  return true;
}

bool KTHermiteShapeFunc::SetupRef(const KTChem::KTMolBase& ref) {
  return KTShapeFunc::SetupRef(ref) && SetupHermiteRef(ref);
}

bool KTHermiteShapeFunc::SetupRef(const KTSystem::KTScalarGrid& grid) {
  return KTShapeFunc::SetupRef(grid) && SetupHermiteRef(grid);
}

bool KTHermiteShapeFunc::SetupRef(const KTShapeQuery& query) {
  return KTShapeFunc::SetupRef(query) && SetupHermiteRef(query);
}

bool KTHermiteShapeFunc::SetupRef(const KTShapeInquiry& inquiry) {
  return KTShapeFunc::SetupRef(inquiry) && SetupHermiteRef(inquiry);
}

bool KTHermiteShapeFunc::Setup(const KTChem::KTMolBase& fit) {
  if (!KTShapeFunc::Setup(fit))
    return false;
  // About its own centre, so that its self overlap is that of the fit as the
  // reference's basis sees it once overlaid, not of the fit in its input frame.
  KTHermite expansion(fitOptions_);
  expansion.SetCentreOnObject(true);
  expansion.Setup(fit);
  overlap_.SetupFit(expansion);
  return true;
}

double KTHermiteShapeFunc::Calculate(const KTShapeGaussian* fitGaussian, const double*, double* grad) {
  double local[3];
  const double value = overlap_.overlap(*fitGaussian, grad != nullptr ? local : nullptr);
  if (grad != nullptr)
    for (int d = 0; d < 3; ++d)
      grad[d] -= local[d];
  return value;
}

double KTHermiteShapeFunc::FitSelfOverlapInRefBasis(const double* x) const {
  const KTHermite& ref = overlap_.GetRef();
  const KTHermiteOptions& options = ref.GetOptions();
  KTSystem::KTGaussianContainer gaussians;
  const std::vector<unsigned>& intc = fit_->GetIntcVector();
  for (unsigned o : intc)
    gaussians.Add(KTSystem::KTGaussianBase(x[o] - ref.GetCentre()[0], x[o + 1] - ref.GetCentre()[1],
                                           x[o + 2] - ref.GetCentre()[2], KTHermiteAtomPrefactor, 1.0));
  KTPrep prep(2, options.GetNPolyMax(), 0, 0, 0, 0, 0.5 * options.GetLambdaX() * options.GetLambdaX(),
              0.5 * options.GetLambdaY() * options.GetLambdaY(), 0.5 * options.GetLambdaZ() * options.GetLambdaZ());
  prep.PrepCalcCoefficients(gaussians);
  return prep.PrepCalcSelfOverlap();
}

bool KTHermiteShapeFunc::Overlap(const double* x, KTOverlapResults& results) {
  results.SetRefSelfOverlap(static_cast<float>(overlap_.GetRefSelfOverlap()));
  // The overlap is <P rho_ref, rho_fit> = <P rho_ref, P rho_fit> with P the
  // reference's basis, so by Cauchy-Schwarz it stays within the mean of the
  // two self overlaps only if the fit's is at least |P rho_fit|^2 at this
  // pose. The fit's own expansion (other lambdas, other orientation) can
  // capture less, which would report a Tanimoto above 1.
  results.SetFitSelfOverlap(
      static_cast<float>(std::max(overlap_.GetFitSelfOverlap(), FitSelfOverlapInRefBasis(x))));
  const double value = (*this)(x);
  float overlap = -static_cast<float>(value);
  if (options_.GetScoreType() != KTScoreType::Overlap) {
    // Back from the Tanimoto on the exact self overlaps to the overlap; kept
    // in double until the end so the round trip adds no float error.
    const double A = static_cast<float>(ref_->GetSelfOverlap());
    const double B = static_cast<float>(fit_->GetSelfOverlap());
    const double T = -value;
    overlap = static_cast<float>((A + B) * T / (T + 1.0));
  }
  results.SetOverlap(ClampRoundingExcess(overlap, results.GetRefSelfOverlap(), results.GetFitSelfOverlap()));
  results.SetShapeTanimoto(static_cast<float>(
      Tanimoto(results.GetRefSelfOverlap(), results.GetFitSelfOverlap(), results.GetOverlap())));
  return true;
}

} // namespace KTShape
