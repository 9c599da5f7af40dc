/*
 * Combines a shape function and a color function into one objective. The value is the sum of the
 * two parts evaluated on the same coordinates, and both receive the same gradient buffer.
 * Reference, fit and overlap setup go to shape first and then color. Each part is a private clone
 * made through CreateCopy, so copies of this function do not share parts.
 */
#include "ktshape/overlapfunc.h"

#include "ktshape/grid.h"
#include "platform/chem/Molecule.h"

namespace KTShape {

namespace {

// If CreateCopy returns something that is not an F, dynamic_cast gives null and so does the
// result.
template <class F> std::unique_ptr<F> Clone(const F& f) {
  return std::unique_ptr<F>(dynamic_cast<F*>(f.CreateCopy()));
}

// Takes ownership of iter and deletes it. A null iter yields an empty vector.
template <class T> std::vector<T> Drain(KTSystem::KTIterBase<T>* iter) {
  std::unique_ptr<KTSystem::KTIterBase<T>> owned(iter);
  std::vector<T> items;
  for (; owned && owned->IsValid(); owned->Next())
    items.push_back(owned->Current());
  return items;
}

} // namespace

KTOverlapFunc::KTOverlapFunc(const KTShapeFunc& shape, const KTColorFunc& color)
    : shape_(Clone(shape)), color_(Clone(color)) {}

// Without a shape function, a grid shape function with default options is used.
KTOverlapFunc::KTOverlapFunc(const KTColorFunc& color)
    : shape_(new KTGridShapeFunc(KTShapeOptions())), color_(Clone(color)) {}

KTOverlapFunc::KTOverlapFunc(const KTOverlapFunc& other)
    : KTOverlapFuncBase(other), shape_(Clone(*other.shape_)), color_(Clone(*other.color_)) {}

KTOverlapFunc& KTOverlapFunc::operator=(const KTOverlapFunc& other) {
  if (this != &other) {
    shape_ = Clone(*other.shape_);
    color_ = Clone(*other.color_);
    // numVar_ stays 0 until Setup sets it again from a fit.
    numVar_ = 0;
  }
  return *this;
}

double KTOverlapFunc::operator()(const double* x, double* grad) {
  return (*shape_)(x, grad) + (*color_)(x, grad);
}

KTSystem::KTIterBase<KTOpt::KTFComponent>* KTOverlapFunc::GetFComponents(const double* x) {
  std::vector<KTOpt::KTFComponent> parts = Drain(shape_->GetFComponents(x));
  for (KTOpt::KTFComponent& c : Drain(color_->GetFComponents(x)))
    parts.push_back(std::move(c));
  return KTSystem::KTMakeIter(std::move(parts));
}

bool KTOverlapFunc::SetupRef(const KTChem::KTMolBase& ref) {
  // && stops at the first failure, so a shape failure leaves color with its previous reference.
  return shape_->SetupRef(ref) && color_->SetupRef(ref);
}

bool KTOverlapFunc::SetupRef(const KTShapeQuery& query) {
  return shape_->SetupRef(query) && color_->SetupRef(query);
}

// A grid reaches only the shape part; color keeps its previous reference.
bool KTOverlapFunc::SetupRef(const KTSystem::KTScalarGrid& grid) { return shape_->SetupRef(grid); }

bool KTOverlapFunc::Setup(const KTChem::KTMolBase& fit) {
  // Three coordinates per atom index, up to GetMaxAtomIdx.
  numVar_ = 3 * fit.GetMaxAtomIdx();
  return shape_->Setup(fit) && color_->Setup(fit);
}

bool KTOverlapFunc::Overlap(const double* x, KTOverlapResults& results) {
  return shape_->Overlap(x, results) && color_->Overlap(x, results);
}

KTSystem::KTIterBase<KTMolPotential::KTInteraction>*
KTOverlapFunc::GetInteractions(const KTChem::KTMolBase& fit, const double* x, unsigned mask) const {
  std::vector<KTMolPotential::KTInteraction> terms;
  // Each mask bit selects one part; color terms follow shape terms.
  if (mask & KTMolPotential::KTInteractionType::ShapeOverlap)
    terms = Drain(shape_->GetInteractions(fit, x, mask));
  if (mask & KTMolPotential::KTInteractionType::ColorOverlap)
    for (KTMolPotential::KTInteraction& t : Drain(color_->GetInteractions(fit, x, mask)))
      terms.push_back(std::move(t));
  return KTSystem::KTMakeIter(std::move(terms));
}

} // namespace KTShape
