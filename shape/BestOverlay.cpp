/*
 * Holds overlay scores that each carry a stored rotation matrix and translation, and ranks them.
 * Transform first checks the stored pair with CheckTransform (every value finite, positive
 * determinant, rows orthonormal within tolerance), then rotates and translates a conformer; a
 * molecule is moved through its active conformer. GetScores with a predicate sorts a copy of the
 * stored scores and trims it to n, so the results object keeps insertion order.
 * KTSortOverlayScores gathers the top entries of each results object in turn and, unless told to
 * keep that grouping, re-ranks the whole pool with the same predicate.
 */
#include "ktshape/results.h"

#include "platform/chem/Geometry.h"
#include "platform/chem/Molecule.h"
#include "platform/system/Iterators.h"
#include "platform/system/Sort.h"
#include "platform/system/Throw.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace KTShape {

namespace {

using ScorePredicate = KTSystem::KTBinaryPredicate<KTBestOverlayScore>;
using ScoreIter = KTSystem::KTIterBase<KTBestOverlayScore>;

// Scores are stored in single precision, so a matrix built from a unit
// quaternion is orthonormal to about 1e-7; anything far beyond that would
// stretch or shear the molecule it is applied to.
constexpr double kOrthonormalTolerance = 1e-3;

// Cofactor expansion along the first row of a row-major 3x3, with the float entries widened to
// double before multiplying. A proper rotation gives +1 and a reflection gives -1.
double Determinant(const float m[9]) {
  return double(m[0]) * (double(m[4]) * m[8] - double(m[5]) * m[7]) -
         double(m[1]) * (double(m[3]) * m[8] - double(m[5]) * m[6]) +
         double(m[2]) * (double(m[3]) * m[7] - double(m[4]) * m[6]);
}

// Entry (r, c) of M times M-transpose is the dot product of rows r and c, and all nine entries are
// compared with the identity. A uniform scale of 1.01 gives diagonals of 1.0201, off by 0.0201 >
// 1e-3, so it is rejected.
bool IsOrthonormal(const float m[9]) {
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c) {
      double dot = 0.0;
      for (unsigned k = 0; k < 3; ++k)
        dot += double(m[3 * r + k]) * m[3 * c + k];
      if (std::fabs(dot - (r == c ? 1.0 : 0.0)) > kOrthonormalTolerance)
        return false;
    }
  return true;
}

bool AllFinite(const float* values, unsigned n) {
  return std::all_of(values, values + n, [](float v) { return std::isfinite(v); });
}

// A before b when a ranks higher; NaN ranks after every number so that the
// order stays a strict weak order and a broken record sinks instead of
// scrambling the ranking.
bool RanksHigher(float a, float b) { return a > b || (std::isnan(b) && !std::isnan(a)); }

// pred is wrapped in a lambda so the predicate object can be handed to the sort. Entries for which
// pred says "a before b" come first.
void StableRank(std::vector<KTBestOverlayScore>& scores, const ScorePredicate& pred) {
  KTSystem::hanoisort(
      scores.begin(), scores.end(),
      [&pred](const KTBestOverlayScore& a, const KTBestOverlayScore& b) { return pred(a, b); });
}

// Reads from wherever iter currently stands and leaves it exhausted.
void AppendAll(ScoreIter& iter, std::vector<KTBestOverlayScore>& out) {
  for (; iter.IsValid(); iter.Next())
    out.push_back(iter.Current());
}

} // namespace

// ------------------------------------------------------------------ KTBestOverlayScore
bool KTBestOverlayScore::GetRotMatrix(float* m) const {
  if (!m) {
    KTSystem::KTThrow::Error("KTBestOverlayScore::GetRotMatrix: null output; pass 9 floats");
    return false;
  }
  // Nine floats, row-major, in the same layout that Determinant and IsOrthonormal index.
  std::copy(rotMatrix_, rotMatrix_ + 9, m);
  return true;
}

bool KTBestOverlayScore::GetTranslation(float* t) const {
  if (!t) {
    KTSystem::KTThrow::Error("KTBestOverlayScore::GetTranslation: null output; pass 3 floats");
    return false;
  }
  std::copy(translation_, translation_ + 3, t);
  return true;
}

bool KTBestOverlayScore::SetRotMatrix(const float* m) {
  if (!m) {
    KTSystem::KTThrow::Error("KTBestOverlayScore::SetRotMatrix: null matrix; pass 9 floats");
    return false;
  }
  std::copy(m, m + 9, rotMatrix_);
  return true;
}

bool KTBestOverlayScore::SetTranslation(const float* t) {
  if (!t) {
    KTSystem::KTThrow::Error("KTBestOverlayScore::SetTranslation: null translation; pass 3 floats");
    return false;
  }
  std::copy(t, t + 3, translation_);
  return true;
}

// A reflection passes IsOrthonormal, because its rows are still unit and perpendicular, so only
// det > 0 rejects it. det is computed before the finiteness test so the warning can report it.
bool KTBestOverlayScore::CheckTransform() const {
  const double det = Determinant(rotMatrix_);
  if (AllFinite(rotMatrix_, 9) && AllFinite(translation_, 3) && det > 0.0 &&
      IsOrthonormal(rotMatrix_))
    return true;
  KTSystem::KTThrow::Warning(
      "KTBestOverlayScore::Transform: the stored transform is not a finite "
      "rigid motion (rotation determinant %g); nothing moved, set a rotation "
      "with SetRotMatrix",
      det);
  return false;
}

bool KTBestOverlayScore::Transform(KTChem::KTMolBase& mol) const {
  return Transform(mol.GetActive());
}

bool KTBestOverlayScore::Transform(KTChem::KTConfBase& conf) const {
  if (!CheckTransform())
    return false;
  // Widened to double for KTTranslate.
  const double shift[3] = {translation_[0], translation_[1], translation_[2]};
  // Rotation comes before translation, giving x' = R x + t; the other order would also rotate t.
  // If KTTranslate fails after KTRotate succeeded, the conformer stays rotated.
  return KTChem::KTRotate(conf, KTChem::KTRotMatrix(rotMatrix_)) &&
         KTChem::KTTranslate(conf, shift);
}

// ------------------------------------------------------------------ KTBestOverlayResults
bool KTBestOverlayResults::AddScore(const KTBestOverlayScore& score) {
  scores_.push_back(score);
  return true;
}

bool KTBestOverlayResults::Clear() {
  scores_.clear();
  return true;
}

// Iterates the stored scores in the order AddScore received them.
ScoreIter* KTBestOverlayResults::GetScores() const { return KTSystem::KTMakeIter(scores_); }

ScoreIter* KTBestOverlayResults::GetScores(const ScorePredicate& pred, int n) const {
  // The ranking works on a copy, so scores_ stays in insertion order.
  std::vector<KTBestOverlayScore> ranked = scores_;
  StableRank(ranked, pred);
  // n <= 0 means no limit. With 10 scores, n = 3 keeps the top 3, while n = 20 keeps all 10.
  if (n > 0 && static_cast<std::size_t>(n) < ranked.size())
    ranked.resize(static_cast<std::size_t>(n));
  return KTSystem::KTMakeIter(std::move(ranked));
}

// ------------------------------------------------------------------ ranking
bool KTHighestComboScore::operator()(const KTBestOverlayScore& a,
                                     const KTBestOverlayScore& b) const {
  // Higher combo score first, NaN last.
  return RanksHigher(a.GetComboScore(), b.GetComboScore());
}

KTHighestComboScore* KTHighestComboScore::CreateCopy() const {
  return new KTHighestComboScore(*this);
}

bool KTHighestTanimotoCombo::operator()(const KTBestOverlayScore& a,
                                        const KTBestOverlayScore& b) const {
  return RanksHigher(a.GetTanimotoCombo(), b.GetTanimotoCombo());
}

KTHighestTanimotoCombo* KTHighestTanimotoCombo::CreateCopy() const {
  return new KTHighestTanimotoCombo(*this);
}

bool KTSortOverlayScores(ScoreIter*& out, KTSystem::KTIterBase<KTBestOverlayResults>& in,
                         const ScorePredicate& pred, int numPerResult, bool keepResultOrder) {
  // With no results, out is left untouched and false is returned.
  if (!in.IsValid())
    return false;
  std::vector<KTBestOverlayScore> collected;
  for (; in.IsValid(); in.Next()) {
    // The unique_ptr owns the iterator that GetScores returns.
    std::unique_ptr<ScoreIter> best(in.Current().GetScores(pred, numPerResult));
    AppendAll(*best, collected);
  }
  // With keepResultOrder, each results object's ranked block stays together in input order.
  if (!keepResultOrder)
    StableRank(collected, pred);
  // The caller's previous iterator is deleted before being replaced.
  delete out;
  out = KTSystem::KTMakeIter(std::move(collected));
  return true;
}

} // namespace KTShape
