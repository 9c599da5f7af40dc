// The combined shape-and-colour overlap function: one shape function and one
// colour function presented as their sum, the objective of a combined
// overlay.
#pragma once

#include "ktshape/colorfunc.h"
#include "ktshape/shapefunc.h"

#include <memory>

namespace KTShape {

/// Shape plus colour. Owns clones of both parts; set the reference (shape
/// first, then colour) and the fit before evaluating. A copy must be set up
/// again.
class KTOverlapFunc : public KTOverlapFuncBase {
public:
  /// Clones both functions.
  KTOverlapFunc(const KTShapeFunc& shape, const KTColorFunc& color);
  /// A grid shape function on default shape options plus a clone of color.
  explicit KTOverlapFunc(const KTColorFunc& color);
  KTOverlapFunc(const KTOverlapFunc& other);
  KTOverlapFunc& operator=(const KTOverlapFunc& other);
  KTOverlapFuncBase* CreateCopy() const override { return new KTOverlapFunc(*this); }

  unsigned NumVar() const override { return numVar_; }
  using KTOverlapFuncBase::operator();
  double operator()(const double* x, double* grad) override;
  KTSystem::KTIterBase<KTOpt::KTFComponent>* GetFComponents(const double* x) override;
  bool SetupRef(const KTChem::KTMolBase& ref) override;
  bool SetupRef(const KTShapeQuery& query) override;
  /// Sets up only the shape part; the colour part keeps no reference.
  bool SetupRef(const KTSystem::KTScalarGrid& grid) override;
  bool Setup(const KTChem::KTMolBase& fit) override;
  bool Overlap(const double* x, KTOverlapResults& results) override;
  using KTOverlapFuncBase::Overlap;
  /// The shape part's terms (mask bit 0x1000000) then the colour part's
  /// (0x2000000); nothing for a mask with neither bit.
  KTSystem::KTIterBase<KTMolPotential::KTInteraction>* GetInteractions(const KTChem::KTMolBase& fit,
                                                                       const double* x,
                                                                       unsigned mask) const override;

  KTShapeFunc& GetShapeFunc() { return *shape_; }
  const KTShapeFunc& GetShapeFunc() const { return *shape_; }
  KTColorFunc& GetColorFunc() { return *color_; }
  const KTColorFunc& GetColorFunc() const { return *color_; }

private:
  std::unique_ptr<KTShapeFunc> shape_;
  std::unique_ptr<KTColorFunc> color_;
  unsigned numVar_ = 0;
};

} // namespace KTShape
