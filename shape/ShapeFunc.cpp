/*
 * Evaluates the Gaussian shape overlap between a prepared reference and a fit molecule as a
 * function of the fit's coordinates, for use by an optimiser. SetupRef builds the reference
 * inquiry and records its self overlap, and Setup builds the fit's Gaussians and sets the variable
 * count to three per atom index; only after both can operator() or Overlap be called. Calculate
 * moves each fit Gaussian to its coordinates, sums its overlaps against the reference, and returns
 * the sum negated, or the negated Tanimoto when that score type is set, so minimising maximises
 * overlap. The exact variant sums pair overlaps against every reference Gaussian, grid points
 * included.
 */
#include "ktshape/shapefunc.h"

#include "ktshape/query.h"
#include "platform/chem/Molecule.h"
#include "shape/PerAtomTerms.h"
#include "platform/platform/Malloca.h"
#include "platform/system/Grid.h"
#include "platform/system/Throw.h"

#include <cmath>

namespace KTShape {

// ------------------------------------------------------------------ base
bool KTOverlapFuncBase::Overlap(const KTChem::KTMolBase& fit, KTOverlapResults& results) {
  if (!Setup(fit))
    return false;
  // Sized by the largest atom index, not the atom count, since the variable vector is addressed by
  // atom index.
  std::vector<double> coords(3 * static_cast<std::size_t>(fit.GetMaxAtomIdx()));
  fit.GetCoords(coords.data());
  return Overlap(coords.data(), results);
}

double KTOverlapFuncBase::Conv2Tanimoto(double refSelf, double fitSelf, double overlap, double* grad,
                                        const std::vector<unsigned>& intc) const {
  // For example A = B = 10 and O = 5 give T = 5/15 = 1/3, and the gradient factor below is
  // (A+B)/(A+B-O)^2 = 20/225.
  const double denominator = refSelf + fitSelf - overlap;
  const double t = overlap / denominator;
  if (grad != nullptr) {
    // d/dO of O/(A+B-O) with A and B fixed.
    const double dT = (refSelf + fitSelf) / (denominator * denominator);
    // Only offsets of fit Gaussians are scaled, so gradient entries of atoms without a Gaussian
    // stay as they were.
    for (unsigned o : intc) {
      grad[o] *= dT;
      grad[o + 1] *= dT;
      grad[o + 2] *= dT;
    }
  }
  return t;
}

// ------------------------------------------------------------------ shape functions
KTShapeFunc::KTShapeFunc(const KTShapeOptions& options)
    : options_(options), ref_(new KTShapeInquiry(options_)), fit_(new KTShapeMol(options_)) {}

// Besides the options, only the reference self overlap is carried over; the reference and fit
// objects are fresh and bound to this copy's own options, so the copy needs SetupRef and Setup
// before it is evaluated.
KTShapeFunc::KTShapeFunc(const KTShapeFunc& other)
    : KTOverlapFuncBase(other), options_(other.options_),
      ref_(new KTShapeInquiry(options_)), fit_(new KTShapeMol(options_)), refSelfOverlap_(other.refSelfOverlap_) {}

KTShapeFunc& KTShapeFunc::operator=(const KTShapeFunc& other) {
  if (this != &other) {
    options_ = other.options_;
    ref_.reset(new KTShapeInquiry(options_));
    fit_.reset(new KTShapeMol(options_));
    // The new fit object holds no molecule, so the variable count is reset until Setup runs again.
    numVar_ = 0;
    refSelfOverlap_ = other.refSelfOverlap_;
  }
  return *this;
}

bool KTShapeFunc::SetupRef(const KTChem::KTMolBase& ref) {
  ref_->Setup(ref);
  refSelfOverlap_ = ref_->GetSelfOverlap();
  return true;
}

bool KTShapeFunc::SetupRef(const KTSystem::KTScalarGrid& grid) {
  ref_->Setup(grid);
  refSelfOverlap_ = ref_->GetSelfOverlap();
  return true;
}

bool KTShapeFunc::SetupRef(const KTShapeQuery& query) {
  ref_->Setup(query);
  refSelfOverlap_ = ref_->GetSelfOverlap();
  return true;
}

bool KTShapeFunc::SetupRef(const KTShapeInquiry& inquiry) {
  ref_.reset(new KTShapeInquiry(inquiry));
  // The copy must read this function's options, which live as long as it.
  ref_->SetOptions(options_);
  refSelfOverlap_ = ref_->GetSelfOverlap();
  return true;
}

bool KTShapeFunc::Setup(const KTChem::KTMolBase& fit) {
  // Three variables per atom index, matching the offsets 3 * index that the fit Gaussians use.
  numVar_ = 3 * fit.GetMaxAtomIdx();
  fit_->Setup(fit);
  return true;
}

double KTShapeFunc::Negated(double total, double* grad) const {
  // For the overlap score the sum is simply negated and the gradient is left as computed.
  if (options_.GetScoreType() != KTScoreType::Tanimoto)
    return -total;
  return -Conv2Tanimoto(ref_->GetSelfOverlap(), fit_->GetSelfOverlap(), total, grad, fit_->GetIntcVector());
}

double KTShapeFunc::operator()(const double* x, double* grad) {
  // One slot per atom index for the per-atom sums, which operator() then discards.
  KTPlatform::KTMallocaPtr<double> perAtom(fit_->GetMaxAtomIdx());
  return Calculate(x, perAtom.get(), grad);
}

double KTShapeFunc::Calculate(const double* x, double* perAtom, double* grad) {
  const std::vector<unsigned>& intc = fit_->GetIntcVector();
  const std::vector<KTGaussianPrivate*>& gaussians = fit_->GetGaussians();
  double total = 0.0;
  for (std::size_t k = 0; k < gaussians.size(); ++k) {
    // o is the fit atom's offset 3 * index, so o / 3 below is that atom's index and x + o points
    // at its coordinates.
    const unsigned o = intc[k];
    KTGaussianPrivate* g = gaussians[k];
    g->center[0] = x[o];
    g->center[1] = x[o + 1];
    g->center[2] = x[o + 2];
    const double v = Calculate(static_cast<const KTShapeGaussian*>(g), x + o, grad ? grad + o : nullptr);
    perAtom[o / 3] += v;
    total += v;
  }
  return Negated(total, grad);
}

bool KTShapeFunc::Overlap(const double* x, KTOverlapResults& results) {
  const unsigned scoreType = options_.GetScoreType();
  // The score type is forced to Overlap so operator() returns the negated raw overlap; the
  // caller's type is restored before returning.
  options_.SetScoreType(KTScoreType::Overlap);
  results.SetRefSelfOverlap(static_cast<float>(refSelfOverlap_));
  results.SetFitSelfOverlap(static_cast<float>(fit_->GetSelfOverlap()));
  results.SetOverlap(-static_cast<float>((*this)(x)));
  // A fit that overlaps the reference as much as the reference overlaps
  // itself is the reference: make its Tanimoto exactly 1.
  if (std::fabs(results.GetOverlap() - results.GetRefSelfOverlap()) < 1.1920929e-07f)
    results.SetFitSelfOverlap(results.GetOverlap());
  results.SetShapeTanimoto(static_cast<float>(
      Tanimoto(results.GetRefSelfOverlap(), results.GetFitSelfOverlap(), results.GetOverlap())));
  options_.SetScoreType(scoreType);
  return true;
}

KTSystem::KTIterBase<KTOpt::KTFComponent>* KTShapeFunc::GetFComponents(const double* x) {
  // With no coordinates the component is reported as 0.
  return KTSystem::KTMakeIter(std::vector<KTOpt::KTFComponent>{{"Shape Overlap", x ? -(*this)(x) : 0.0}});
}

KTSystem::KTIterBase<KTMolPotential::KTInteraction>*
KTShapeFunc::GetInteractions(const KTChem::KTMolBase& fit, const double* x, unsigned mask) const {
  // A mask of 0 asks for every type; any other mask without the shape bit yields an empty list.
  if (mask != 0 && (mask & KTMolPotential::KTInteractionType::ShapeOverlap) == 0)
    return KTSystem::KTMakeIter(std::vector<KTMolPotential::KTInteraction>());
  // The work is done on a copy because this method is const while Calculate moves Gaussian
  // centres; the copy is forced to raw overlap and given a copy of this reference.
  std::unique_ptr<KTShapeFunc> copy(dynamic_cast<KTShapeFunc*>(CreateCopy()));
  copy->options_.SetScoreType(KTScoreType::Overlap);
  copy->SetupRef(*ref_);
  copy->Setup(fit);
  const std::size_t n = fit.GetMaxAtomIdx();
  // Zero-filled because Calculate adds into perAtom rather than assigning.
  std::vector<double> perAtom(n, 0.0), grad(3 * n, 0.0);
  copy->Calculate(x, perAtom.data(), grad.data());
  return KTPerAtomTerms(fit, "Shape Overlap", perAtom, grad);
}

// ------------------------------------------------------------------ exact
bool KTExactShapeFunc::SetupRef(const KTSystem::KTScalarGrid&) {
  // Returns false after the warning, so setup with a grid reference fails for the exact function.
  KTSystem::KTThrow::Warning("Cannot use a grid as reference system with exact shape");
  return false;
}

double KTExactShapeFunc::Calculate(const KTShapeGaussian* fitGaussian, const double* xyz, double* grad) {
  double total = 0.0;
  // The gradient test is made once, outside the loops; both branches sum over the reference
  // Gaussians and then over the grid-point Gaussians.
  if (grad != nullptr) {
    for (const KTGaussianPrivate* q : ref_->GetGaussians())
      total += KTShapePairOverlap(*q, *fitGaussian, grad);
    for (const KTGaussianPrivate* q : ref_->GetGridGaussians())
      total += KTShapePairOverlap(*q, *fitGaussian, grad);
  } else {
    for (const KTGaussianPrivate* q : ref_->GetGaussians())
      total += KTShapePairOverlap(*q, *fitGaussian);
    for (const KTGaussianPrivate* q : ref_->GetGridGaussians())
      total += KTShapePairOverlap(*q, *fitGaussian);
  }
  return total;
}

} // namespace KTShape
