/*
 * Defines the shape option set (carbon radius, score type and radii approximation) and keeps a
 * cache of the width, half width and self overlap derived from the carbon radius. Each getter
 * refreshes the cache lazily when the current radius differs from the one it was computed for, and
 * SetCarbonRadius forces a refresh.
 */
#include "ktshape/prep.h"

#include <cmath>

namespace KTShape {

namespace {
// A carbon radius outside this range is a typing error, not chemistry; it
// would make the Gaussians degenerate.
constexpr double minCarbonRadius = 0.1;
constexpr double maxCarbonRadius = 10.0;
// 2.7^2 * pi^(3/2): the self-overlap numerator of a prefactor-2.7 Gaussian.
constexpr double selfOverlapNumerator = 40.59311112;
} // namespace

KTShapeOptions::KTShapeOptions() : KTSystem::KTOptions("Shape Options", 3, 0) {
  // The range passed here bounds the radius to 0.1 to 10 Angstrom.
  AddParameter(KTSystem::KTDoubleParameter("-carbonRadius", 1.7,
                                           "radius in Angstrom of the carbon-like Gaussian of every heavy atom",
                                           minCarbonRadius, maxCarbonRadius));
  AddParameter(KTSystem::KTConstParameter("-shapeScoreType", KTScoreType::Tanimoto,
                                          "what the shape function returns")
                   .AddLegalEntry("tanimoto", KTScoreType::Tanimoto)
                   .AddLegalEntry("overlap", KTScoreType::Overlap));
  AddParameter(KTSystem::KTConstParameter("-radiiApprox", KTOverlapRadii::Carbon,
                                          "atom radii: every atom a carbon, or Bondi radii")
                   .AddLegalEntry("carbon", KTOverlapRadii::Carbon)
                   .AddLegalEntry("dual", KTOverlapRadii::Dual)
                   .AddLegalEntry("all", KTOverlapRadii::All));
}

bool KTShapeOptions::SetCarbonRadius(double r) {
  // A refused radius returns false and leaves the cache untouched.
  if (!SetDouble("-carbonRadius", r))
    return false;
  // Always recompute here: a fresh option set holds rounded literal values.
  cachedRadius_ = -1.0;
  // -1 can never equal a radius, since the minimum is 0.1, so this update always recomputes.
  UpdateCarbonCache();
  return true;
}

double KTShapeOptions::GetCarbonRadius() const { return GetDouble("-carbonRadius"); }

void KTShapeOptions::UpdateCarbonCache() const {
  const double r = GetCarbonRadius();
  if (r == cachedRadius_)
    return;
  const double alpha = GetGaussWidth(r);
  const double twoAlpha = std::fabs(2.0 * alpha);
  cachedRadius_ = r;
  carbonWidth_ = alpha;
  carbonHalfWidth_ = 0.5 * alpha;
  // This is the numerator divided by (2 alpha)^(3/2), with sqrt(t) * t giving the 3/2 power.
  carbonSelfOverlap_ = selfOverlapNumerator / (std::sqrt(twoAlpha) * twoAlpha);
}

double KTShapeOptions::GetCarbonWidth() const {
  UpdateCarbonCache();
  return carbonWidth_;
}

double KTShapeOptions::GetCarbonSelfOverlap() const {
  UpdateCarbonCache();
  return carbonSelfOverlap_;
}

double KTShapeOptions::GetCarbonHalfWidth() const {
  UpdateCarbonCache();
  return carbonHalfWidth_;
}

} // namespace KTShape
