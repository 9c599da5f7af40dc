// Gaussian containers the overlap functions work on: a reference (molecule,
// grid or shape query) or a fit molecule turned into shape or colour
// Gaussians once, with its self-overlap. Fit containers also know where each
// Gaussian's coordinates sit in the function's variable vector (3 doubles
// per atom index).
#pragma once

#include "ktshape/gaussian.h"

#include <vector>

namespace KTChem {
class KTMolBase;
}
namespace KTSystem {
class KTScalarGrid;
}

namespace KTShape {

class KTColorForceField;
class KTShapeOptions;
class KTShapeQuery;

/// Shape Gaussians of a reference. Built on shape options that must outlive it
/// (not owned). The molecule must have been prepared (KTOverlapPrep).
class KTShapeInquiry {
public:
  explicit KTShapeInquiry(const KTShapeOptions& options);
  KTShapeInquiry(const KTShapeInquiry&) = default;
  KTShapeInquiry& operator=(const KTShapeInquiry&) = default;
  virtual ~KTShapeInquiry() = default;

  /// Empties the Gaussians (the self overlap stays as it was).
  void Clear();
  virtual bool Setup(const KTChem::KTMolBase& mol);
  virtual bool Setup(const KTShapeQuery& query);
  bool Setup(const KTSystem::KTScalarGrid& grid);

  /// One Gaussian per heavy atom (hydrogens too while they are explicit),
  /// none for colour and dummy atoms.
  void Add(const KTChem::KTMolBase& mol);
  /// One grid Gaussian per non-zero grid point.
  void Add(const KTSystem::KTScalarGrid& grid);

  const std::vector<KTGaussianPrivate*>& GetGaussians() const { return gaussians_.GetGaussians(); }
  const std::vector<KTGaussianPrivate*>& GetGridGaussians() const { return gridGaussians_.GetGaussians(); }
  /// Sum over all ordered pairs of shape Gaussians of their overlap, plus the
  /// self terms of the grid Gaussians (Angstrom^3).
  double CalcSelfOverlap() const;
  /// The self overlap of the last Setup; the largest double before any.
  double GetSelfOverlap() const { return selfOverlap_; }
  /// False once Gaussians of different exponents were added.
  bool GaussHasConstWidth() const { return constWidth_; }
  const KTShapeOptions& GetOptions() const { return *options_; }
  /// Makes the container read these options (not owned) from now on.
  void SetOptions(const KTShapeOptions& options) { options_ = &options; }

protected:
  const KTShapeOptions* options_;
  KTGaussianCont gaussians_;
  KTGaussianCont gridGaussians_;
  double selfOverlap_ = 1.7976931348623157e308;
  bool constWidth_ = true;
};

/// Shape Gaussians of a fit molecule with their variable offsets.
class KTShapeMol : public KTShapeInquiry {
public:
  explicit KTShapeMol(const KTShapeOptions& options) : KTShapeInquiry(options) {}
  using KTShapeInquiry::Setup;
  bool Setup(const KTChem::KTMolBase& fit) override;
  /// Offset 3 * atom index of each Gaussian's coordinates, in container order.
  const std::vector<unsigned>& GetIntcVector() const { return intc_; }
  unsigned GetMaxAtomIdx() const { return maxAtomIdx_; }

private:
  std::vector<unsigned> intc_;
  unsigned maxAtomIdx_ = 0;
};

/// Colour Gaussians of a reference, grouped by colour type. The force field
/// (not owned, may be null) must outlive it; its interactions define the
/// self colour.
class KTColorInquiry {
public:
  explicit KTColorInquiry(const KTColorForceField* cff);
  KTColorInquiry(const KTColorInquiry&) = default;
  KTColorInquiry& operator=(const KTColorInquiry&) = default;
  virtual ~KTColorInquiry() = default;

  void Clear();
  virtual bool Setup(const KTChem::KTMolBase& mol);
  virtual bool Setup(const KTShapeQuery& query);
  /// One Gaussian per colour atom, in the container of its type (grown as
  /// needed).
  void Add(const KTChem::KTMolBase& mol);

  unsigned GetNumColorTypes() const { return static_cast<unsigned>(byType_.size()); }
  /// The Gaussians of one colour type (empty for a type without container).
  const std::vector<KTGaussianPrivate*>& GetGaussians(unsigned type) const;
  /// Sum over the force field's interactions of the colour overlaps of every
  /// pair of Gaussians of the two types; 0 without a force field.
  double CalcSelfColor() const;
  double GetSelfColor() const { return selfColor_; }
  const KTColorForceField* GetColorForceField() const { return cff_; }
  /// Makes the container use this force field (not owned) from now on.
  void SetColorForceField(const KTColorForceField* cff) { cff_ = cff; }

protected:
  void Grow(unsigned type);
  std::vector<KTGaussianCont> byType_;
  const KTColorForceField* cff_;
  double selfColor_ = 0.0;
};

/// Colour Gaussians of a fit molecule with their variable offsets per type.
class KTColorMol : public KTColorInquiry {
public:
  explicit KTColorMol(const KTColorForceField* cff) : KTColorInquiry(cff) {}
  using KTColorInquiry::Setup;
  bool Setup(const KTChem::KTMolBase& fit) override;
  const std::vector<unsigned>& GetIntcVector(unsigned type) const;
  unsigned GetMaxAtomIdx() const { return maxAtomIdx_; }

private:
  std::vector<std::vector<unsigned>> intc_;
  unsigned maxAtomIdx_ = 0;
};

} // namespace KTShape
