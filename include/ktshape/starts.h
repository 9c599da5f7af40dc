// Start generators: the rigid-body placements (a rotation, then a
// translation) of a fit molecule against a reference from which an overlay
// optimisation begins.
#pragma once

#include "ktshape/moi.h"
#include "platform/chem/Geometry.h"
#include "platform/system/Predicates.h"

#include <memory>
#include <vector>

namespace KTChem {
class KTAtomBase;
class KTMolBase;
} // namespace KTChem

namespace KTShape {

/// The interface of every start generator. An overlay tells it the reference
/// once (SetupRef, with the reference already in its inertial frame), then
/// for each fit conformer calls Setup, which builds the starts and appends to
/// moiTrans the transform the caller must apply to the fit first, and reads
/// the starts with GetNumOfStarts and GetStarts. A start maps a point p of
/// the moved fit to R(q) p + t; read out it is 7 doubles: q0 (scalar part),
/// q1, q2, q3, tx, ty, tz (Å).
class KTStarts {
public:
  virtual ~KTStarts() = default;

  /// Takes note of the reference and its KTSymmetryClass. Always true here;
  /// generators that read the reference's atoms do so too.
  virtual bool SetupRef(const KTChem::KTMolBase& ref, unsigned refSymmetry);
  /// Takes note of the symmetry alone (for a grid or query reference), so
  /// atom-based generators keep the points of their last molecule reference.
  /// Always true.
  bool SetupRef(unsigned refSymmetry);
  /// Rebuilds the starts for this fit conformer and returns its
  /// KTSymmetryClass (NotDetermined when no inertial analysis was made).
  virtual unsigned Setup(const KTChem::KTMolBase& fit, KTChem::KTTrans& moiTrans) = 0;
  /// A new copy of the most derived class; the caller owns and deletes it.
  virtual KTStarts* CreateCopy() const = 0;

  unsigned GetNumOfStarts() const { return static_cast<unsigned>(starts_.size()); }
  /// Writes 7 doubles per start, in start order, into 7 * GetNumOfStarts()
  /// doubles of caller storage. False, writing nothing, when there are no
  /// starts (or for a null array, after an error).
  bool GetStarts(double* out) const;
  unsigned GetRefSymmetry() const { return refSymmetry_; }

protected:
  KTStarts() = default;
  KTStarts(const KTStarts&) = default;
  KTStarts& operator=(const KTStarts&) = default;

  void EmptyStarts() { starts_.clear(); }
  /// Appends [q, t]; q must be a non-zero finite quaternion and t finite.
  void AppendStart(const KTChem::KTQuaternion& q, const double t[3]);

private:
  unsigned refSymmetry_ = KTSymmetryClass::NotDetermined;
  std::vector<KTChem::KTTrans> starts_;
};

/// Starts from the inertial frames: the fit is put into its own frame and
/// turned by each quaternion of a small symmetry-dependent set, at each of
/// its translation points (by default only the origin, the reference's
/// centre). Four starts for two asymmetric molecules, eight otherwise.
///   KTInertialStarts starts;
///   starts.SetupRef(orientedRef, refClass);
///   unsigned fitClass = starts.Setup(fit, moiTrans);
class KTInertialStarts : public KTStarts {
public:
  KTInertialStarts() = default;
  /// Puts the fit into its inertial frame (appended to moiTrans) and makes
  /// one start per translation point and quaternion, points outermost.
  unsigned Setup(const KTChem::KTMolBase& fit, KTChem::KTTrans& moiTrans) override;
  KTInertialStarts* CreateCopy() const override { return new KTInertialStarts(*this); }

  void SetFitSymmetry(unsigned symmetry) { fitSymmetry_ = symmetry; }
  unsigned GetFitSymmetry() const { return fitSymmetry_; }
  /// Relative difference under which two radii of gyration count as equal
  /// (default 0.15). False (after an error, unchanged) unless finite and >= 0.
  bool SetSymmetryThreshold(double threshold);
  double GetSymmetryThreshold() const { return symmetryThreshold_; }

  /// Replaces the translation points (x, y, z per point, Å, in the
  /// reference's inertial frame). False (after an error, unchanged) when the
  /// length is not a multiple of 3 or a value is not finite.
  bool SetTranslations(const std::vector<double>& xyz);
  const std::vector<double>& GetTranslations() const { return translations_; }
  /// No points: Setup then makes no starts.
  void ClearTranslations() { translations_.clear(); }
  /// Appends the quaternions for the current reference and fit symmetry: the
  /// identity and the half turns about the principal axes when both are
  /// AllDistinct; otherwise eight, adding quarter turns about the distinct
  /// axis (z, or x when either is LastTwoEqual) and half turns about the
  /// diagonals between the other two.
  void GetInertialQuaternions(std::vector<KTChem::KTQuaternion>& quaternions) const;

protected:
  /// Puts the fit into its frame: stores and returns its symmetry class.
  unsigned AlignFit(const KTChem::KTMolBase& fit, KTChem::KTTrans& moiTrans);
  /// One start per translation point and quaternion, points outermost.
  void MakeStarts();

private:
  double symmetryThreshold_ = 0.15;
  unsigned fitSymmetry_ = KTSymmetryClass::NotDetermined;
  std::vector<double> translations_ = {0.0, 0.0, 0.0};
};

/// Inertial starts that place the fit's centre at the reference's centre and
/// at every reference atom the predicate selects, for probing pockets or
/// fragments. The predicate is copied at construction.
///   KTAtAtomStarts starts{KTIsColorAtomPred()};   // at every colour feature
class KTAtAtomStarts : public KTInertialStarts {
public:
  explicit KTAtAtomStarts(const KTSystem::KTUnaryPredicate<KTChem::KTAtomBase>& predicate);
  KTAtAtomStarts(const KTAtAtomStarts& other);
  KTAtAtomStarts& operator=(const KTAtAtomStarts& other);
  using KTStarts::SetupRef;
  /// Translation points: the origin, then each selected reference atom in
  /// atom order. True.
  bool SetupRef(const KTChem::KTMolBase& ref, unsigned refSymmetry) override;
  KTAtAtomStarts* CreateCopy() const override { return new KTAtAtomStarts(*this); }

private:
  std::unique_ptr<KTSystem::KTUnaryPredicate<KTChem::KTAtomBase>> predicate_;
};

/// Random rigid placements: numRandomStarts unit quaternions and translations
/// of up to maxRandomTranslation Å per axis, drawn from the C library
/// generator after seeding it on every Setup (from the clock when the seed is
/// 0). With a fixed seed every fit gets the same starts. The generator is
/// shared by the process, so concurrent users disturb each other's sequences.
class KTRandomStarts : public KTInertialStarts {
public:
  KTRandomStarts() = default;
  unsigned Setup(const KTChem::KTMolBase& fit, KTChem::KTTrans& moiTrans) override;
  KTRandomStarts* CreateCopy() const override { return new KTRandomStarts(*this); }

  void SetNumRandomStarts(unsigned n) { numRandomStarts_ = n; }
  unsigned GetNumRandomStarts() const { return numRandomStarts_; }
  /// Largest shift per axis, Å (default 2). False (after an error,
  /// unchanged) unless finite and >= 0.
  bool SetMaxRandomTranslation(double maxShift);
  double GetMaxRandomTranslation() const { return maxRandomTranslation_; }
  /// 0 (the default) seeds from the clock.
  void SetRandomSeed(unsigned seed) { randomSeed_ = seed; }
  unsigned GetRandomSeed() const { return randomSeed_; }

private:
  unsigned numRandomStarts_ = 4;
  double maxRandomTranslation_ = 2.0;
  unsigned randomSeed_ = 0;
};

/// Inertial starts at points the caller gives in the reference's own frame;
/// the overlay maps them into the reference's inertial frame when it sets up
/// a reference. Until points are given it starts at the origin, like
/// KTInertialStarts.
class KTCartesianStarts : public KTInertialStarts {
public:
  KTCartesianStarts() = default;
  KTCartesianStarts* CreateCopy() const override { return new KTCartesianStarts(*this); }

  /// Copies n points (3 doubles each, Å). False (after an error, unchanged)
  /// for a null array with n > 0 or a value that is not finite.
  bool SetStartPoints(const double* xyz, unsigned n);
  /// Copies 3 * GetNumStartPoints() doubles out; false, writing nothing,
  /// when there are no points (or for a null array, after an error).
  bool GetStartPoints(double* xyz) const;
  unsigned GetNumStartPoints() const { return numStartPoints_; }
  /// No points and a count of 0: Setup then makes no starts.
  void ClearStartPoints();

private:
  unsigned numStartPoints_ = 0;
};

/// Starts given as 7 doubles each; Setup only puts the fit into its inertial
/// frame, and the starts act on it there.
class KTQuatStarts : public KTInertialStarts {
public:
  KTQuatStarts() = default;
  /// Aligns the fit and returns its class; the starts stay as set.
  unsigned Setup(const KTChem::KTMolBase& fit, KTChem::KTTrans& moiTrans) override;
  KTQuatStarts* CreateCopy() const override { return new KTQuatStarts(*this); }

  /// Replaces the starts with n starts read from data[7i .. 7i+6] (q0..q3,
  /// tx, ty, tz). False (after an error, unchanged) for a null array with
  /// n > 0, a zero or non-finite quaternion or a non-finite translation.
  bool SetStarts(const double* data, unsigned n);
  void ClearStarts() { EmptyStarts(); }
};

/// Starts for substructure overlays, where one molecule is much smaller: the
/// smaller fit is centred on the reference's centre and on every reference
/// heavy atom; a larger fit gets its centre and each of its own heavy atoms
/// brought onto the reference's centre.
class KTSubteskStarts : public KTInertialStarts {
public:
  KTSubteskStarts() = default;
  using KTStarts::SetupRef;
  /// Counts the reference's heavy atoms (atomic number 2 or more) and makes
  /// them, after the origin, the translation points. True.
  bool SetupRef(const KTChem::KTMolBase& ref, unsigned refSymmetry) override;
  unsigned Setup(const KTChem::KTMolBase& fit, KTChem::KTTrans& moiTrans) override;
  KTSubteskStarts* CreateCopy() const override { return new KTSubteskStarts(*this); }

  unsigned GetRefHeavyAtomCount() const { return refHeavyAtomCount_; }

private:
  unsigned refHeavyAtomCount_ = 0;
};

/// One identity start and no inertial alignment: the fit is optimised from
/// where it is against the reference where it is.
class KTAsIsStarts : public KTStarts {
public:
  KTAsIsStarts() = default;
  /// Leaves moiTrans untouched and returns NotDetermined.
  unsigned Setup(const KTChem::KTMolBase& fit, KTChem::KTTrans& moiTrans) override;
  KTAsIsStarts* CreateCopy() const override { return new KTAsIsStarts(*this); }
};

} // namespace KTShape
