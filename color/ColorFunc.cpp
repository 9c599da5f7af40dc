/*
 * Scores the colour overlap between a reference (KTColorInquiry) and a fit (KTColorMol), both
 * built against the force field in this function's own copy of the options. ReadOptions caches the
 * multiplier and score type, so any change to the options must be followed by a call to it. Finish
 * applies the multiplier and, for Tanimoto scoring, converts and negates the score, touching only
 * the gradient entries of the fit's colour atoms. KTExactColorFunc sums pairwise terms through
 * KTColorPairs and rebuilds them whenever the reference or the fit is set up.
 */
#include "ktshape/colorfunc.h"

#include "color/ColorForceFieldImpl.h"
#include "color/ColorPairs.h"
#include "ktshape/coloratoms.h"
#include "platform/chem/Molecule.h"
#include "shape/PerAtomTerms.h"
#include "platform/platform/Malloca.h"
#include "platform/platform/Streams.h"
#include "platform/system/Throw.h"

#include <cmath>
#include <fstream>

namespace KTShape {

// ------------------------------------------------------------------ options
KTColorOptions::KTColorOptions() : KTSystem::KTOptions("Color Options") {
  // The default is 1, and values are bounded between -1e6 and 1e6.
  AddParameter(KTSystem::KTDoubleParameter("-multiplier", 1.0, "factor applied to colour overlaps and self colours",
                                           -1.0e6, 1.0e6));
  AddParameter(KTSystem::KTConstParameter("-colorScoreType", KTScoreType::Overlap, "what the colour function returns")
                   .AddLegalEntry("tanimoto", KTScoreType::Tanimoto)
                   .AddLegalEntry("overlap", KTScoreType::Overlap));
  cff_ = KTImplicitMillsDean();
}

bool KTColorOptions::SetColorForceField(const KTColorForceField& cff) {
  // An unready field is refused, and the current one stays.
  if (!cff.Ready()) {
    KTSystem::KTThrow::Warning("Cannot set an un-initialized Color force field");
    return false;
  }
  cff_ = KTColorForceField(cff);
  return true;
}

bool KTColorOptions::SetColorForceField(unsigned type) {
  // On failure cff_ is left as a fresh default field with eight types and no colourers, not as the
  // previous field.
  cff_ = KTColorForceField();
  return cff_.Init(type);
}

bool KTColorOptions::SetColorForceField(KTPlatform::ktistream& in) {
  cff_ = KTColorForceField();
  return cff_.Init(in, false);
}

bool KTColorOptions::SetColorForceField(const std::string& filename) {
  // A file that cannot be opened returns false before cff_ is replaced. A file that opens but
  // fails to parse leaves a partly loaded field.
  if (!std::ifstream(filename).good())
    return false;
  KTPlatform::ktifstream in(filename);
  return in.IsValid() && SetColorForceField(in);
}

// ------------------------------------------------------------------ colour functions
KTColorFunc::KTColorFunc(const KTColorOptions& options)
    : options_(options), ref_(new KTColorInquiry(&options_.GetColorForceField())),
      fit_(new KTColorMol(&options_.GetColorForceField())) {
  ReadOptions();
}

// The copy gets empty reference and fit objects tied to its own options, so both must be set up
// again.
KTColorFunc::KTColorFunc(const KTColorFunc& other)
    : KTOverlapFuncBase(other), options_(other.options_), ref_(new KTColorInquiry(&options_.GetColorForceField())),
      fit_(new KTColorMol(&options_.GetColorForceField())) {
  ReadOptions();
}

KTColorFunc& KTColorFunc::operator=(const KTColorFunc& other) {
  if (this != &other) {
    options_ = other.options_;
    ReadOptions();
    ref_.reset(new KTColorInquiry(&options_.GetColorForceField()));
    fit_.reset(new KTColorMol(&options_.GetColorForceField()));
    // Assignment discards the set-up fit, so the variable count starts again at zero until the
    // next Setup.
    numVar_ = 0;
  }
  return *this;
}

void KTColorFunc::ReadOptions() {
  multiplier_ = options_.GetMultiplier();
  tanimoto_ = options_.GetScoreType() == KTScoreType::Tanimoto;
}

void KTColorFunc::SetScoreType(unsigned type) {
  options_.SetScoreType(type);
  ReadOptions();
}

const std::vector<KTColorInteraction>& KTColorFunc::Interactions() const {
  return options_.GetColorForceField().GetImpl()->GetInteractions();
}

bool KTColorFunc::SetupRef(const KTChem::KTMolBase& ref) {
  ref_->Setup(ref);
  ReferenceChanged();
  return true;
}

bool KTColorFunc::SetupRef(const KTShapeQuery& query) {
  ref_->Setup(query);
  ReferenceChanged();
  return true;
}
bool KTColorFunc::SetupRef(const KTSystem::KTScalarGrid&) { return false; }

bool KTColorFunc::SetupRef(const KTColorInquiry& inquiry) {
  ref_.reset(new KTColorInquiry(inquiry));
  // The copy must use this function's force field, which lives as long as it.
  ref_->SetColorForceField(&options_.GetColorForceField());
  ReferenceChanged();
  return true;
}

bool KTColorFunc::Setup(const KTChem::KTMolBase& fit) {
  // There are three coordinates for each atom index up to the fit's largest index.
  numVar_ = 3 * fit.GetMaxAtomIdx();
  return fit_->Setup(fit);
}

double KTColorFunc::operator()(const double* x, double* grad) {
  // A scratch per-atom buffer is made for each call, because Calculate writes per-atom terms even
  // when only the total is wanted.
  KTPlatform::KTMallocaPtr<double> perAtom(fit_->GetMaxAtomIdx());
  return Calculate(x, perAtom.get(), grad);
}

double KTColorFunc::operator()(const float**) {
  KTSystem::KTThrow::Error("This is a GPU-specific method and should only be called from the derived class.");
  return 0.0;
}

// With multiplier 2 and total 0.3, overlap scoring returns 0.6. Tanimoto scoring passes 0.6 on for
// conversion and returns -T.
double KTColorFunc::Finish(double total, double* grad) {
  const double m = multiplier_;
  if (grad != nullptr && m != 1.0)
    ScaleColorGradient(grad, m);
  const double value = m * total;
  if (!tanimoto_)
    return value;
  // The gradient holds d(overlap)/dx; TanimotoScore turns it into dT/dx, and
  // the function returns -T, so the gradient must change sign too (the shape
  // functions need no flip: their gradient is already that of the negated
  // overlap).
  const double t = TanimotoScore(value, grad);
  if (grad != nullptr)
    ScaleColorGradient(grad, -1.0);
  return -t;
}

// Only the fit's colour atoms receive colour gradient. The other entries may
// hold another function's gradient (the shape part of a combined function
// writes into the same array), which the colour terms must leave alone.
void KTColorFunc::ScaleColorGradient(double* grad, double factor) const {
  // Each offset from GetIntcVector starts three consecutive coordinates of one colour atom in
  // grad.
  for (unsigned type = 0; type < fit_->GetNumColorTypes(); ++type)
    for (unsigned o : fit_->GetIntcVector(type)) {
      grad[o] *= factor;
      grad[o + 1] *= factor;
      grad[o + 2] *= factor;
    }
}

// Conv2Tanimoto runs once per colour type with the same scores and that type's gradient offsets,
// so each call converts only its own atoms' gradient. t keeps the last call's value, or 0 when
// there are no colour types.
double KTColorFunc::TanimotoScore(double overlap, double* grad) const {
  double t = 0.0;
  for (unsigned type = 0; type < fit_->GetNumColorTypes(); ++type)
    t = Conv2Tanimoto(ref_->GetSelfColor(), fit_->GetSelfColor(), overlap, grad, fit_->GetIntcVector(type));
  return t;
}

bool KTColorFunc::Overlap(const double* x, KTOverlapResults& results) {
  // Scored as an overlap whatever the score type: Finish reads the flag, so
  // switching it for the call is enough, without a round trip through the
  // options by name.
  const bool tanimoto = tanimoto_;
  tanimoto_ = false;
  const double m = multiplier_;
  // The self colours are reported scaled by the same multiplier as the score.
  results.SetRefSelfColor(static_cast<float>(ref_->GetSelfColor() * m));
  results.SetFitSelfColor(static_cast<float>(fit_->GetSelfColor() * m));
  results.SetColorScore(static_cast<float>((*this)(x)));
  // A reference without colour leaves nothing to normalise by.
  const bool scored = std::fabs(results.GetColorScore()) >= 1.1754944e-38f && results.GetRefSelfColor() != 0.0f;
  results.SetRefNormColorScore(scored ? results.GetColorScore() / results.GetRefSelfColor() : 0.0f);
  tanimoto_ = tanimoto;
  return true;
}

KTSystem::KTIterBase<KTOpt::KTFComponent>* KTColorFunc::GetFComponents(const double* x) {
  // The component is reported with its sign flipped; without coordinates it is -0.
  return KTSystem::KTMakeIter(std::vector<KTOpt::KTFComponent>{{"Color Overlap", x ? -(*this)(x) : -0.0}});
}

KTSystem::KTIterBase<KTMolPotential::KTInteraction>*
KTColorFunc::GetInteractions(const KTChem::KTMolBase& fit, const double* x, unsigned mask) const {
  // A mask of 0 accepts every kind. Otherwise, a mask without the colour-overlap bit gets an empty
  // iterator.
  if (mask != 0 && (mask & KTMolPotential::KTInteractionType::ColorOverlap) == 0)
    return KTSystem::KTMakeIter(std::vector<KTMolPotential::KTInteraction>());
  // The work runs on a copy switched to overlap scoring, so this object's score type, reference
  // and fit stay unchanged.
  std::unique_ptr<KTColorFunc> copy(dynamic_cast<KTColorFunc*>(CreateCopy()));
  copy->SetScoreType(KTScoreType::Overlap);
  copy->SetupRef(*ref_);
  copy->Setup(fit);
  const std::size_t n = fit.GetMaxAtomIdx();
  std::vector<double> perAtom(n, 0.0), grad(3 * n, 0.0);
  copy->Calculate(x, perAtom.data(), grad.data());
  return KTPerAtomTerms(fit, "Color Score", perAtom, grad);
}

// ------------------------------------------------------------------ exact
KTExactColorFunc::KTExactColorFunc(const KTColorOptions& options)
    : KTColorFunc(options), pairs_(new KTColorPairs()) {}

// The copy starts with empty pairs, which are built by its next Setup or reference change.
KTExactColorFunc::KTExactColorFunc(const KTExactColorFunc& other)
    : KTOverlapFuncBase(other), KTColorFunc(other), pairs_(new KTColorPairs()) {}

KTExactColorFunc& KTExactColorFunc::operator=(const KTExactColorFunc& other) {
  if (this != &other) {
    KTColorFunc::operator=(other);
    pairs_.reset(new KTColorPairs());
  }
  return *this;
}

KTExactColorFunc::~KTExactColorFunc() = default;

bool KTExactColorFunc::Setup(const KTChem::KTMolBase& fit) {
  const bool ok = KTColorFunc::Setup(fit);
  // The pairs need both sides, so they are rebuilt after the fit is set up here and again whenever
  // the reference changes.
  pairs_->Build(Interactions(), *ref_, *fit_);
  return ok;
}

void KTExactColorFunc::ReferenceChanged() { pairs_->Build(Interactions(), *ref_, *fit_); }

double KTExactColorFunc::operator()(const double* x, double* grad) { return Finish(pairs_->Sum(x, grad), grad); }

double KTExactColorFunc::Calculate(const double* x, double* perAtom, double* grad) {
  // Unlike operator(), this path also hands Sum the SIMD level, the per-atom buffer and the
  // multiplier.
  return Finish(pairs_->Sum(KTPlatform::KTGetSimdLevel(), x, grad, perAtom, multiplier_), grad);
}

} // namespace KTShape
