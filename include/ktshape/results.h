// Overlap results and the scores derived from them (shape and colour
// Tanimoto, Tversky, combo scores), the best-overlay score of one pose with
// its rigid transform, and the ranking of such scores.
#pragma once

#include "platform/system/Predicates.h"

#include <cstdint>
#include <vector>

namespace KTChem {
class KTMolBase;
class KTConfBase;
} // namespace KTChem
namespace KTSystem {
template <class T> class KTIterBase;
}

namespace KTShape {

/// Tanimoto similarity overlap / (refSelf + fitSelf - overlap), in single
/// precision. 0 when |overlap| is below the smallest normal float, when both
/// self terms are exactly 0, or when the denominator's magnitude is below the
/// smallest normal float (inconsistent inputs that would give inf or NaN).
float KTOverlapTanimoto(float refSelf, float fitSelf, float overlap);

/// Tversky similarity overlap / (alpha (refSelf - overlap) + beta (fitSelf -
/// overlap) + overlap): alpha weights what the reference has that the fit
/// lacks, beta the reverse. 0 under the same guards as KTOverlapTanimoto and
/// when neither alpha nor beta is > 0.
float KTOverlapTversky(float refSelf, float fitSelf, float overlap, float alpha, float beta);

/// Numbers of the scores that KTOverlapResults::GetResult selects.
namespace KTResultType {
constexpr unsigned Tanimoto = 0;
constexpr unsigned Overlap = 1;
constexpr unsigned RefTversky = 2;
constexpr unsigned FitTversky = 3;
constexpr unsigned ColorTanimoto = 4;
constexpr unsigned ColorScore = 5;
constexpr unsigned RefColorTversky = 6;
constexpr unsigned FitColorTversky = 7;
constexpr unsigned ComboScore = 8;
constexpr unsigned TanimotoCombo = 9;
constexpr unsigned RefTverskyCombo = 10;
constexpr unsigned FitTverskyCombo = 11;
constexpr unsigned OverlapCombo = 12;
} // namespace KTResultType

/// What one overlap evaluation measured: self-overlaps and mutual overlap of
/// reference and fit, for shape (in cubic Angstrom) and for colour (signed:
/// matching attractive features give negative colour overlaps). Overlap
/// functions fill it through the setters; every score is derived from it on
/// demand, in single precision. All fields are 0 after default construction,
/// and every score of such a record is 0. A small value: copy it freely.
class KTOverlapResults {
public:
  KTOverlapResults() = default;

  /// Shape self-overlap of the reference (A) and of the fit (B), and their
  /// mutual overlap (O), in cubic Angstrom.
  float GetRefSelfOverlap() const { return refSelfOverlap_; }
  float GetFitSelfOverlap() const { return fitSelfOverlap_; }
  float GetOverlap() const { return overlap_; }
  /// The shape Tanimoto as the shape function stored it.
  float GetShapeTanimoto() const { return shapeTanimoto_; }
  float GetTanimoto() const { return shapeTanimoto_; }
  /// Colour self-overlaps (C_A, C_B) and colour overlap (C_O).
  float GetRefSelfColor() const { return refSelfColor_; }
  float GetFitSelfColor() const { return fitSelfColor_; }
  float GetColorScore() const { return colorScore_; }
  /// C_O / C_A as the colour function stored it (0 for a vanishing C_O).
  float GetRefNormColorScore() const { return refNormColorScore_; }

  void SetRefSelfOverlap(float value) { refSelfOverlap_ = value; }
  void SetFitSelfOverlap(float value) { fitSelfOverlap_ = value; }
  void SetShapeTanimoto(float value) { shapeTanimoto_ = value; }
  void SetOverlap(float value) { overlap_ = value; }
  void SetRefSelfColor(float value) { refSelfColor_ = value; }
  void SetFitSelfColor(float value) { fitSelfColor_ = value; }
  void SetColorScore(float value) { colorScore_ = value; }
  void SetRefNormColorScore(float value) { refNormColorScore_ = value; }

  /// Shape Tversky from A, B and O: GetTversky weights the reference's
  /// unmatched volume by alpha and the fit's by beta; the Ref form uses
  /// (0.95, 0.05), the Fit form (0.05, 0.95).
  float GetTversky(float alpha, float beta) const;
  float GetRefTversky() const;
  float GetFitTversky() const;
  /// Colour Tanimoto and Tversky computed from C_A, C_B and C_O.
  float GetColorTanimoto() const;
  float GetColorTversky(float alpha, float beta) const;
  float GetRefColorTversky() const;
  float GetFitColorTversky() const;

  /// Stored shape Tanimoto + stored reference-normalised colour score.
  float GetComboScore() const;
  /// Stored shape Tanimoto + GetColorTanimoto().
  float GetTanimotoCombo() const;
  float GetRefTverskyCombo() const;
  float GetFitTverskyCombo() const;
  float GetTverskyCombo(float alpha, float beta) const;
  /// O - colorWeight * C_O: attractive colour (negative C_O) adds to the overlap.
  float GetOverlapCombo(float colorWeight) const;

  /// The score with a KTResultType number; 0 and the warning "unknown result
  /// type" for any other number.
  float GetResult(unsigned type) const;

  /// Field-by-field sum, to accumulate results over several references.
  KTOverlapResults& operator+=(const KTOverlapResults& other);
  /// Multiplies every field by 1/divisor (averaging). A divisor whose
  /// reciprocal is not finite (0, a tiny denormal, inf or NaN) is reported
  /// and leaves the record unchanged.
  KTOverlapResults& operator/=(float divisor);

private:
  float refSelfOverlap_ = 0.0f;
  float fitSelfOverlap_ = 0.0f;
  float shapeTanimoto_ = 0.0f;
  float overlap_ = 0.0f;
  float refSelfColor_ = 0.0f;
  float fitSelfColor_ = 0.0f;
  float colorScore_ = 0.0f;
  float refNormColorScore_ = 0.0f;
};

/// The scores of one overlay pose with the conformers it paired and the rigid
/// transform that moves the fit conformer onto the reference: rotate by the
/// row-major matrix (p' = M p), then translate. Transform applies it to a
/// molecule or conformer the caller owns. Everything is 0 after default
/// construction, so a default score has no usable rotation until
/// SetRotMatrix gives it one.
class KTBestOverlayScore : public KTOverlapResults {
public:
  KTBestOverlayScore() = default;

  std::uint32_t GetRefConfIdx() const { return refConfIdx_; }
  std::uint32_t GetFitConfIdx() const { return fitConfIdx_; }
  void SetRefConfIdx(std::uint32_t idx) { refConfIdx_ = idx; }
  void SetFitConfIdx(std::uint32_t idx) { fitConfIdx_ = idx; }
  /// A value the caller may attach (a record number, for instance); the
  /// library copies it with the score and never reads it.
  std::uint32_t GetUserData() const { return userData_; }
  void SetUserData(std::uint32_t value) { userData_ = value; }

  /// Copies the 9 row-major rotation entries into m (9 floats, caller's
  /// memory). False (with an error) for a null m.
  bool GetRotMatrix(float* m) const;
  /// Copies the translation, in Angstrom, into t (3 floats). False (with an
  /// error) for a null t.
  bool GetTranslation(float* t) const;
  /// Stores 9 row-major entries (the layout KTChem::KTRotMatrix takes). False
  /// (with an error, unchanged) for a null m.
  bool SetRotMatrix(const float* m);
  /// Stores 3 shifts in Angstrom. False (with an error, unchanged) for a null t.
  bool SetTranslation(const float* t);

  /// Rotates the active conformer of mol, then translates it. False, with a
  /// warning and nothing moved, when the stored matrix is not a finite proper
  /// rotation (orthonormal, determinant +1) or the translation is not finite,
  /// as for a default-constructed score.
  bool Transform(KTChem::KTMolBase& mol) const;
  /// The same for one conformer.
  bool Transform(KTChem::KTConfBase& conf) const;

private:
  bool CheckTransform() const;

  std::uint32_t refConfIdx_ = 0;
  std::uint32_t fitConfIdx_ = 0;
  std::uint32_t userData_ = 0;
  float rotMatrix_[9] = {};
  float translation_[3] = {};
};

/// The scores collected for one reference/fit pairing, kept by value in
/// insertion order. Hand a ranking predicate to GetScores(pred, n) for the
/// best n, or feed several of these to KTSortOverlayScores.
class KTBestOverlayResults {
public:
  /// Appends a copy; always true.
  bool AddScore(const KTBestOverlayScore& score);
  /// Removes every score; always true.
  bool Clear();
  /// The scores in insertion order. The caller owns (deletes) the iterator,
  /// which holds its own copy of the scores.
  KTSystem::KTIterBase<KTBestOverlayScore>* GetScores() const;
  /// The scores ordered by pred (a before b when pred(a, b); ties keep
  /// insertion order), at most n of them, all when n <= 0. The caller owns
  /// the iterator.
  KTSystem::KTIterBase<KTBestOverlayScore>*
  GetScores(const KTSystem::KTBinaryPredicate<KTBestOverlayScore>& pred, int n) const;

private:
  std::vector<KTBestOverlayScore> scores_;
};

/// Ranks a higher combo score (shape Tanimoto + reference-normalised colour)
/// first. A NaN score ranks after every number, so a broken record cannot
/// scramble a ranking. CreateCopy returns a copy the caller deletes.
class KTHighestComboScore : public KTSystem::KTBinaryPredicate<KTBestOverlayScore> {
public:
  bool operator()(const KTBestOverlayScore& a, const KTBestOverlayScore& b) const override;
  KTHighestComboScore* CreateCopy() const override;
};

/// Ranks a higher Tanimoto combo (shape Tanimoto + colour Tanimoto) first,
/// NaN last. CreateCopy returns a copy the caller deletes.
class KTHighestTanimotoCombo : public KTSystem::KTBinaryPredicate<KTBestOverlayScore> {
public:
  bool operator()(const KTBestOverlayScore& a, const KTBestOverlayScore& b) const override;
  KTHighestTanimotoCombo* CreateCopy() const override;
};

/// Ranks the scores of several pairings: walks `in` from its current
/// position to its end, takes from each KTBestOverlayResults its best
/// numPerResult scores by pred (all when numPerResult <= 0), and, unless
/// keepResultOrder is set, sorts the collected scores by pred with a stable
/// sort (ties keep the collected order). On success the iterator `out` held,
/// if any, is deleted and `out` becomes a new iterator over the ranked scores,
/// owned by the caller; returns true. An empty or exhausted `in` leaves `out`
/// unchanged and returns false.
bool KTSortOverlayScores(KTSystem::KTIterBase<KTBestOverlayScore>*& out,
                         KTSystem::KTIterBase<KTBestOverlayResults>& in,
                         const KTSystem::KTBinaryPredicate<KTBestOverlayScore>& pred,
                         int numPerResult, bool keepResultOrder);

} // namespace KTShape
