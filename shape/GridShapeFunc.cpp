#include "ktshape/grid.h"

#include "platform/system/Throw.h"

namespace KTShape {

KTGridShapeFunc::KTGridShapeFunc(const KTShapeOptions& options) : KTGridShapeFunc(options, KTShapeGridOptions()) {
  if (options.GetRadiiApprox() != KTOverlapRadii::Carbon)
    KTSystem::KTThrow::Error("RadiiApproximation must be KTOverlapRadii::Carbon for the KTGridShapeFunc.");
}

KTGridShapeFunc::KTGridShapeFunc(const KTShapeGridOptions& gridOptions)
    : KTGridShapeFunc(KTShapeOptions(), gridOptions) {}

KTGridShapeFunc::KTGridShapeFunc(const KTShapeOptions& options, const KTShapeGridOptions& gridOptions)
    : KTShapeFunc(options), gridOptions_(gridOptions), grid_(new KTShapeGrid(gridOptions_)) {}

KTGridShapeFunc::KTGridShapeFunc(const KTGridShapeFunc& other)
    : KTOverlapFuncBase(other), KTShapeFunc(other), gridOptions_(other.gridOptions_),
      grid_(new KTShapeGrid(gridOptions_)) {}

KTGridShapeFunc& KTGridShapeFunc::operator=(const KTGridShapeFunc& other) {
  if (this != &other) {
    KTShapeFunc::operator=(other);
    gridOptions_ = other.gridOptions_;
    grid_.reset(new KTShapeGrid(gridOptions_));
  }
  return *this;
}

double KTGridShapeFunc::operator()(const double* x, double* grad) {
  const std::vector<unsigned>& offsets = fit_->GetIntcVector();
  return Negated(grid_->VolumeBatch(x, offsets.data(), offsets.size(), grad), grad);
}

bool KTGridShapeFunc::FillGrid() {
  if (grid_->Setup(*ref_, options_))
    return true;
  grid_->Clear();
  return false;
}

bool KTGridShapeFunc::SetupRef(const KTChem::KTMolBase& ref) {
  KTShapeFunc::SetupRef(ref);
  if (!FillGrid())
    return false;
  // Scored against its own grid, the reference loses the same small
  // interpolation error as every fit; taking that as its self-overlap makes
  // it score exactly 1 against itself.
  KTOverlapResults self;
  Overlap(ref, self);
  SetRefSelfOverlap(self.GetOverlap());
  return true;
}

bool KTGridShapeFunc::SetupRef(const KTSystem::KTScalarGrid& grid) {
  return KTShapeFunc::SetupRef(grid) && FillGrid();
}

bool KTGridShapeFunc::SetupRef(const KTShapeQuery& query) {
  return KTShapeFunc::SetupRef(query) && FillGrid();
}

bool KTGridShapeFunc::SetupRef(const KTShapeInquiry& inquiry) {
  // Checked before anything changes, so a refused container leaves the old
  // reference and its grid in place.
  if (!inquiry.GaussHasConstWidth()) {
    KTSystem::KTThrow::Warning("Cannot use a query with gaussians as reference system with grid shape");
    return false;
  }
  return KTShapeFunc::SetupRef(inquiry) && FillGrid();
}

} // namespace KTShape
