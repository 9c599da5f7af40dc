#include "ktshape/analytic.h"

#include "platform/system/Throw.h"

namespace KTShape {

KTAnalyticShapeFunc::KTAnalyticShapeFunc(const KTShapeOptions& shapeOptions)
    : KTAnalyticShapeFunc(shapeOptions, KTAnalyticOptions()) {
  if (shapeOptions.GetRadiiApprox() != KTOverlapRadii::Carbon)
    KTSystem::KTThrow::Error("RadiiApproximation must be KTOverlapRadii::Carbon for the KTAnalyticShapeFunc.");
}

KTAnalyticShapeFunc::KTAnalyticShapeFunc(const KTAnalyticOptions& analyticOptions)
    : KTAnalyticShapeFunc(KTShapeOptions(), analyticOptions) {}

KTAnalyticShapeFunc::KTAnalyticShapeFunc(const KTShapeOptions& shapeOptions, const KTAnalyticOptions& analyticOptions)
    : KTShapeFunc(shapeOptions), analyticOptions_(analyticOptions), analytic_(new KTShapeAnalytic(analyticOptions_)) {}

KTAnalyticShapeFunc::KTAnalyticShapeFunc(const KTAnalyticShapeFunc& other)
    : KTOverlapFuncBase(other), KTShapeFunc(other), analyticOptions_(other.analyticOptions_),
      analytic_(new KTShapeAnalytic(analyticOptions_)) {}

KTAnalyticShapeFunc& KTAnalyticShapeFunc::operator=(const KTAnalyticShapeFunc& other) {
  if (this != &other) {
    // The base gives this function a new, empty reference container, so the
    // evaluator must not keep pointing into the old one.
    KTShapeFunc::operator=(other);
    analyticOptions_ = other.analyticOptions_;
    analytic_.reset(new KTShapeAnalytic(analyticOptions_));
  }
  return *this;
}

bool KTAnalyticShapeFunc::SetupRef(const KTChem::KTMolBase& ref) {
  KTShapeFunc::SetupRef(ref);
  analytic_->Setup(*ref_);
  // The self-overlap as this function sees it, not the container's exact
  // one: the molecule scored against itself in place then has Tanimoto 1
  // even where the proxy grid drops pairs. The reference container holds
  // exactly the Gaussians the molecule would give as a fit, at the same
  // centres and in the same order, so summing over it gives the in-place
  // score without replacing the caller's fit.
  double self = 0.0;
  for (const KTGaussianPrivate* g : ref_->GetGaussians())
    self += analytic_->Volume(*g);
  SetRefSelfOverlap(self);
  return true;
}

bool KTAnalyticShapeFunc::SetupRef(const KTSystem::KTScalarGrid&) {
  KTSystem::KTThrow::Warning("Cannot use a grid as reference system with analytic shape");
  return false;
}

bool KTAnalyticShapeFunc::SetupRef(const KTShapeQuery& query) {
  KTShapeFunc::SetupRef(query);
  analytic_->Setup(*ref_);
  return true;
}

bool KTAnalyticShapeFunc::SetupRef(const KTShapeInquiry& inquiry) {
  KTShapeFunc::SetupRef(inquiry);
  analytic_->Setup(*ref_);
  return true;
}

double KTAnalyticShapeFunc::Calculate(const KTShapeGaussian* fitGaussian, const double*, double* grad) {
  return analytic_->Volume(*fitGaussian, grad);
}

} // namespace KTShape
