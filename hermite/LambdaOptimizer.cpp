/*
 * Finds three positive scales (lambdas) for the Hermite basis that maximise a molecule's self
 * overlap, by minimising its negation with Newton's method over the logarithms of the lambdas.
 * Setup stores the molecule's Gaussian centres in xyz_, and each evaluation maps log-space x to
 * lambdas, asks KTHermiteLambdaDerivs for the overlap or its derivatives and converts derivatives
 * to log space by the chain rule. Setup must run before any evaluation.
 */
#include "hermite/HermiteLambdaDerivs.h"
#include "ktshape/hermite.h"
#include "platform/opt/NewtonOpt.h"
#include "platform/system/MakeGaussians.h"
#include "platform/system/Throw.h"

#include <cmath>
#include <memory>

namespace KTShape {

namespace {

// Below this scale the basis functions are so wide that the self overlap is
// numerically meaningless; the value is cut to 0 there.
constexpr double kSmallestLambda = 1e-5;

// Each optimised coordinate is the log of a lambda, so exp keeps every lambda positive whatever
// step Newton takes; x = 0 gives lambda 1.
void ToLambdas(const double* x, double* lambda) {
  for (unsigned p = 0; p < 3; ++p)
    lambda[p] = std::exp(x[p]);
}

} // namespace

KTBestLambdasOptimizer::KTBestLambdasOptimizer(unsigned N) : N_(N) {
  // An order above KTHermiteMaxOrder is clamped with a warning rather than refused.
  if (N_ > KTHermiteMaxOrder) {
    KTSystem::KTThrow::Warning("KTBestLambdasOptimizer: order %u is above the largest the Hermite basis holds (%u); "
                               "using %u",
                               N_, KTHermiteMaxOrder, KTHermiteMaxOrder);
    N_ = KTHermiteMaxOrder;
  }
}

bool KTBestLambdasOptimizer::Setup(const KTChem::KTMolBase& mol) {
  KTSystem::KTGaussianContainer gaussians;
  KTSystem::KTMakeGaussians(mol, gaussians, KTHermiteAtomPrefactor);
  xyz_ = KTGaussianCentres(gaussians);
  return true;
}

double KTBestLambdasOptimizer::Value(double selfOverlap) const {
  if (lambda_[0] < kSmallestLambda || lambda_[1] < kSmallestLambda || lambda_[2] < kSmallestLambda)
    return 0.0;
  // Negated so that minimising maximises the self overlap.
  return -selfOverlap;
}

double KTBestLambdasOptimizer::operator()(const double* x) {
  ToLambdas(x, lambda_);
  return Value(
      KTHermiteLambdaDerivs(N_, tables_).SelfOverlap(lambda_, xyz_.data(), static_cast<unsigned>(xyz_.size() / 3)));
}

void KTBestLambdasOptimizer::EvaluateDerivatives(const double* x, double* g) {
  ToLambdas(x, lambda_);
  // xyz_ holds 3 doubles per centre, so size / 3 is the centre count.
  KTHermiteLambdaDerivs(N_, tables_).Derivatives(lambda_, xyz_.data(), static_cast<unsigned>(xyz_.size() / 3),
                                                 results_);
  // d/dx = l d/dl for x = ln l.
  for (unsigned p = 0; p < 3; ++p)
    g[p] -= lambda_[p] * results_[1 + p];
}

double KTBestLambdasOptimizer::operator()(const double* x, double* g) {
  EvaluateDerivatives(x, g);
  // results_[0] is the self overlap just filled by EvaluateDerivatives, so the call must come
  // first.
  return Value(results_[0]);
}

bool KTBestLambdasOptimizer::operator()(const double* x, double* g, double* h) {
  EvaluateDerivatives(x, g);
  const double* first = results_ + 1;
  const double* second = results_ + 4;
  // d2/dx_p dx_q = l_p l_q d2/dl_p dl_q, plus l_p d/dl_p on the diagonal.
  for (unsigned p = 0, at = 0; p < 3; ++p)
    for (unsigned q = 0; q <= p; ++q, ++at)
      h[at] -= lambda_[p] * lambda_[q] * second[at] + (p == q ? lambda_[p] * first[p] : 0.0);
  return true;
}

KTSystem::KTIterBase<KTOpt::KTFComponent>* KTBestLambdasOptimizer::GetFComponents(const double*) {
  KTSystem::KTThrow::Warning("This method has not been implemented yet.");
  return nullptr;
}

KTSystem::KTIterBase<KTMolPotential::KTInteraction>*
KTBestLambdasOptimizer::GetInteractions(const KTChem::KTMolBase&, const double*, unsigned) const {
  return KTSystem::KTMakeIter(std::vector<KTMolPotential::KTInteraction>{});
}

std::vector<double> GetBestLambdas(unsigned N, const KTHermiteOptions& options, const KTChem::KTMolBase& mol) {
  KTBestLambdasOptimizer objective(N);
  objective.Setup(mol);
  const double starts[3] = {options.GetLambdaX(), options.GetLambdaY(), options.GetLambdaZ()};
  const char* names[3] = {"LambdaX", "LambdaY", "LambdaZ"};
  double x0[3];
  for (unsigned p = 0; p < 3; ++p) {
    double start = starts[p];
    // A non-positive or non-finite start falls back to 1.0 so log is defined; -2 becomes 1, giving
    // x0 = 0.
    if (start <= 0.0) {
      KTSystem::KTThrow::Warning(
          "%s initial value passed to Lambda optimizer is <= 0.0. Instead defaulf value of 1.0 will be used", names[p]);
      start = 1.0;
    } else if (!std::isfinite(start)) {
      KTSystem::KTThrow::Warning(
          "%s initial value passed to Lambda optimizer is not a finite number. Instead the default value of 1.0 "
          "will be used",
          names[p]);
      start = 1.0;
    }
    x0[p] = std::log(start);
  }
  // x starts as a copy of x0 and receives the optimum, which is exponentiated back to lambdas.
  double x[3] = {x0[0], x0[1], x0[2]};
  KTOpt::KTNewtonOpt newton;
  newton(objective, x0, x);
  return {std::exp(x[0]), std::exp(x[1]), std::exp(x[2])};
}

} // namespace KTShape
