/*
 * Scores the colour overlap of a fit against a reference with analytic evaluators. When the
 * reference changes, one evaluator is set up per colour interaction from the reference Gaussians
 * of that interaction's first type. Each evaluation then sums the evaluator volumes at the fit's
 * colour coordinates of the second type. The analytic options sit behind an owned pointer that
 * copying and assignment duplicate rather than share. Evaluators belong to one reference, so
 * ReferenceChanged must run before Calculate.
 */
#include "ktshape/colorfunc.h"

#include "color/ColorForceFieldImpl.h"
#include "ktshape/analytic.h"
#include "platform/chem/Molecule.h"

namespace KTShape {

KTAnalyticColorFunc::KTAnalyticColorFunc(const KTColorOptions& options)
    : KTColorFunc(options), analyticOptions_(new KTAnalyticOptions()) {}

KTAnalyticColorFunc::KTAnalyticColorFunc(const KTColorOptions& options, const KTAnalyticOptions& analyticOptions)
    : KTColorFunc(options), analyticOptions_(new KTAnalyticOptions(analyticOptions)) {}

KTAnalyticColorFunc::KTAnalyticColorFunc(const KTAnalyticOptions& analyticOptions)
    : KTColorFunc(KTColorOptions()), analyticOptions_(new KTAnalyticOptions(analyticOptions)) {}

KTAnalyticColorFunc::KTAnalyticColorFunc(const KTAnalyticColorFunc& other)
    : KTOverlapFuncBase(other), KTColorFunc(other),
      analyticOptions_(new KTAnalyticOptions(*other.analyticOptions_)) {}

KTAnalyticColorFunc& KTAnalyticColorFunc::operator=(const KTAnalyticColorFunc& other) {
  if (this != &other) {
    KTColorFunc::operator=(other);
    // Each object owns its own options, so assignment copies the other's options. Evaluators built
    // for the old reference are dropped, and until ReferenceChanged rebuilds them Calculate finds
    // none and passes a total of zero to Finish.
    analyticOptions_.reset(new KTAnalyticOptions(*other.analyticOptions_));
    evaluators_.clear();
  }
  return *this;
}

KTAnalyticColorFunc::~KTAnalyticColorFunc() = default;

void KTAnalyticColorFunc::ReferenceChanged() {
  evaluators_.clear();
  for (const KTColorInteraction& ia : Interactions()) {
    const std::vector<KTGaussianPrivate*>& gaussians = ref_->GetGaussians(ia.type1);
    // An interaction whose first type has no reference Gaussians gets no evaluator and adds
    // nothing to the score.
    if (gaussians.empty())
      continue;
    auto evaluator = std::make_unique<KTColorAnalytic>(*analyticOptions_);
    evaluator->Setup(gaussians, ia);
    evaluators_.push_back(std::move(evaluator));
  }
}

double KTAnalyticColorFunc::Calculate(const double* x, double* perAtom, double* grad) {
  const double m = multiplier_;
  double total = 0.0;
  for (const auto& evaluator : evaluators_)
    for (unsigned o : fit_->GetIntcVector(evaluator->GetType2())) {
      // o is an offset into the flat coordinate array, so o / 3 is the atom index (o = 12 is atom
      // 4). grad may be null, but perAtom is written on every call. perAtom gets the value scaled
      // by multiplier_, while total stays unscaled until Finish.
      const double v = evaluator->Volume(x + o, grad ? grad + o : nullptr);
      total += v;
      perAtom[o / 3] += m * v;
    }
  return Finish(total, grad);
}

} // namespace KTShape
