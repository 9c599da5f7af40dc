/*
 * Derives similarity scores from a record's stored self overlaps and overlap, for shape and for
 * color. Tanimoto is O/(A+B-O) and Tversky is O/(alpha(A-O)+beta(B-O)+O). Both return 0 for a
 * negligible overlap, two zero self overlaps, or a denominator below the smallest normal float.
 * Combo scores add a shape score and a color score. GetResult maps a result-type code to one
 * getter, and += followed by /= averages the raw fields of several records.
 */
#include "ktshape/results.h"

#include "platform/system/Throw.h"

#include <cmath>
#include <limits>

namespace KTShape {

namespace {

// Below the smallest normal float an overlap is numerical noise, and a
// denominator that small would turn any ratio into inf or NaN.
constexpr float kTiny = std::numeric_limits<float>::min();

// The fixed weights of the reference- and fit-biased Tversky scores: the
// reference form asks "how much of the reference does the fit cover".
constexpr float kMajorWeight = 0.95f;
constexpr float kMinorWeight = 0.05f;

// A denominator below kTiny in magnitude gives 0 rather than inf or NaN.
float GuardedRatio(float overlap, float denominator) {
  return std::fabs(denominator) < kTiny ? 0.0f : overlap / denominator;
}

// Either condition alone is enough to report no similarity.
bool NoSimilarity(float refSelf, float fitSelf, float overlap) {
  return std::fabs(overlap) < kTiny || (refSelf == 0.0f && fitSelf == 0.0f);
}

} // namespace

// For A = 10, B = 8, O = 6: 6 / (10 + 8 - 6) = 0.5.
float KTOverlapTanimoto(float refSelf, float fitSelf, float overlap) {
  if (NoSimilarity(refSelf, fitSelf, overlap))
    return 0.0f;
  return GuardedRatio(overlap, refSelf + fitSelf - overlap);
}

float KTOverlapTversky(float refSelf, float fitSelf, float overlap, float alpha, float beta) {
  // Written so that NaN weights fail the test too.
  if (!(alpha > 0.0f || beta > 0.0f) || NoSimilarity(refSelf, fitSelf, overlap))
    return 0.0f;
  // For A = 10, B = 8, O = 6 with weights 0.95 and 0.05: 0.95*4 + 0.05*2 + 6 = 9.9, giving 0.606.
  return GuardedRatio(overlap, alpha * (refSelf - overlap) + beta * (fitSelf - overlap) + overlap);
}

float KTOverlapResults::GetTversky(float alpha, float beta) const {
  return KTOverlapTversky(refSelfOverlap_, fitSelfOverlap_, overlap_, alpha, beta);
}

// The reference's uncovered part, A - O, carries weight 0.95.
float KTOverlapResults::GetRefTversky() const { return GetTversky(kMajorWeight, kMinorWeight); }

float KTOverlapResults::GetFitTversky() const { return GetTversky(kMinorWeight, kMajorWeight); }

float KTOverlapResults::GetColorTanimoto() const {
  return KTOverlapTanimoto(refSelfColor_, fitSelfColor_, colorScore_);
}

float KTOverlapResults::GetColorTversky(float alpha, float beta) const {
  return KTOverlapTversky(refSelfColor_, fitSelfColor_, colorScore_, alpha, beta);
}

float KTOverlapResults::GetRefColorTversky() const {
  return GetColorTversky(kMajorWeight, kMinorWeight);
}

float KTOverlapResults::GetFitColorTversky() const {
  return GetColorTversky(kMinorWeight, kMajorWeight);
}

// Adds the reference-normalised color score, not the color Tanimoto.
float KTOverlapResults::GetComboScore() const { return shapeTanimoto_ + refNormColorScore_; }

float KTOverlapResults::GetTanimotoCombo() const { return shapeTanimoto_ + GetColorTanimoto(); }

float KTOverlapResults::GetRefTverskyCombo() const {
  return GetRefTversky() + GetRefColorTversky();
}

float KTOverlapResults::GetFitTverskyCombo() const {
  return GetFitTversky() + GetFitColorTversky();
}

float KTOverlapResults::GetTverskyCombo(float alpha, float beta) const {
  return GetTversky(alpha, beta) + GetColorTversky(alpha, beta);
}

// The color score, scaled by colorWeight, is subtracted from the shape overlap; GetResult uses a
// weight of 1.
float KTOverlapResults::GetOverlapCombo(float colorWeight) const {
  return overlap_ - colorWeight * colorScore_;
}

float KTOverlapResults::GetResult(unsigned type) const {
  switch (type) {
  case KTResultType::Tanimoto: return GetTanimoto();
  case KTResultType::Overlap: return GetOverlap();
  case KTResultType::RefTversky: return GetRefTversky();
  case KTResultType::FitTversky: return GetFitTversky();
  case KTResultType::ColorTanimoto: return GetColorTanimoto();
  case KTResultType::ColorScore: return GetColorScore();
  case KTResultType::RefColorTversky: return GetRefColorTversky();
  case KTResultType::FitColorTversky: return GetFitColorTversky();
  case KTResultType::ComboScore: return GetComboScore();
  case KTResultType::TanimotoCombo: return GetTanimotoCombo();
  case KTResultType::RefTverskyCombo: return GetRefTverskyCombo();
  case KTResultType::FitTverskyCombo: return GetFitTverskyCombo();
  case KTResultType::OverlapCombo: return GetOverlapCombo(1.0f);
  // An unknown type warns and returns 0, which looks the same as a real zero score.
  default:
    KTSystem::KTThrow::Warning("unknown result type");
    return 0.0f;
  }
}

// Sums every field, including shapeTanimoto_, so after /= it holds the mean of the Tanimotos, not
// the Tanimoto of the mean overlaps.
KTOverlapResults& KTOverlapResults::operator+=(const KTOverlapResults& other) {
  refSelfOverlap_ += other.refSelfOverlap_;
  fitSelfOverlap_ += other.fitSelfOverlap_;
  shapeTanimoto_ += other.shapeTanimoto_;
  overlap_ += other.overlap_;
  refSelfColor_ += other.refSelfColor_;
  fitSelfColor_ += other.fitSelfColor_;
  colorScore_ += other.colorScore_;
  refNormColorScore_ += other.refNormColorScore_;
  return *this;
}

KTOverlapResults& KTOverlapResults::operator/=(float divisor) {
  // For a divisor of 0, scale is inf and is refused. For an infinite divisor, scale is a finite 0,
  // but the divisor test refuses it. Summing three records and then dividing by 3 gives scale
  // 0.333.
  const float scale = 1.0f / divisor;
  // Scaling by inf or NaN would poison every score derived afterwards; an
  // average over zero references has no meaning to keep.
  if (!std::isfinite(scale) || !std::isfinite(divisor)) {
    KTSystem::KTThrow::Warning("KTOverlapResults::operator/=: divisor %g has no finite "
                               "reciprocal (results unchanged); divide by the number of results "
                               "summed",
                               static_cast<double>(divisor));
    return *this;
  }
  refSelfOverlap_ *= scale;
  fitSelfOverlap_ *= scale;
  shapeTanimoto_ *= scale;
  overlap_ *= scale;
  refSelfColor_ *= scale;
  fitSelfColor_ *= scale;
  colorScore_ *= scale;
  refNormColorScore_ *= scale;
  return *this;
}

} // namespace KTShape
