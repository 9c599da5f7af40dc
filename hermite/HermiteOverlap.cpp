// Overlap of a reference Hermite expansion with one atom Gaussian, and its
// derivative with respect to the Gaussian's centre.
#include "ktshape/hermite.h"

#include "ktshape/gaussian.h"

namespace KTShape {

// Copies the reference and sizes the per-axis tables for orders 0..N+2; overlap writes into these
// buffers without resizing, so this must run first, and again whenever the reference's order
// changes.
void KTHermiteOverlap::SetupRef(const KTHermite& ref) {
  ref_ = ref;
  // F numbers to order N+2: the position derivatives read two orders up.
  const unsigned size = ref_.GetOptions().GetNPolyMax() + 3;
  for (unsigned axis = 0; axis < 3; ++axis) {
    f_[axis].assign(size, 0.0);
    df_[axis].assign(size, 0.0);
  }
}

// Returns prefactor/(lx ly lz) times the sum over basis functions of c_b Fx_i Fy_j Fz_k, with the
// F numbers taken at the Gaussian's offset from the reference centre; when grad is non-null it
// also fills the three centre derivatives.
double KTHermiteOverlap::overlap(const KTShapeGaussian& g, double* grad) {
  const std::vector<double>& c = ref_.GetCoefficientVector();
  // With no coefficients there is nothing to integrate, so the value and any gradient are zero.
  if (c.empty()) {
    if (grad != nullptr)
      grad[0] = grad[1] = grad[2] = 0.0;
    return 0.0;
  }
  const KTHermiteOptions& options = ref_.GetOptions();
  const unsigned N = options.GetNPolyMax();
  const double lambda[3] = {options.GetLambdaX(), options.GetLambdaY(), options.GetLambdaZ()};
  const double* centre = ref_.GetCentre();
  const unsigned order = grad != nullptr ? N + 2 : N;
  for (unsigned axis = 0; axis < 3; ++axis) {
    const double a = KTHermiteAtomScale / lambda[axis];
    GenerateFNumbers(order, a, -KTHermiteAtomScale * (g.center[axis] - centre[axis]), f_[axis].data());
    if (grad != nullptr)
      GenerateFDerivatives(N, a, f_[axis].data(), df_[axis].data(), nullptr);
  }
  const double* fx = f_[0].data();
  const double* fy = f_[1].data();
  const double* fz = f_[2].data();
  const double* dfx = df_[0].data();
  const double* dfy = df_[1].data();
  const double* dfz = df_[2].data();
  double value = 0.0, gx = 0.0, gy = 0.0, gz = 0.0;
  unsigned b = 0;
  // Walks (i, j, k) with i+j+k <= N in the same packed order as the coefficient vector, so b
  // advances in step with c; the inner k-sums are reused for the x and y terms.
  for (unsigned i = 0; i <= N; ++i)
    for (unsigned j = 0; j <= N - i; ++j) {
      double sumValue = 0.0, sumDz = 0.0;
      for (unsigned k = 0; k <= N - i - j; ++k, ++b) {
        sumValue += c[b] * fz[k];
        sumDz += c[b] * dfz[k];
      }
      value += fx[i] * fy[j] * sumValue;
      if (grad != nullptr) {
        gx += dfx[i] * fy[j] * sumValue;
        gy += fx[i] * dfy[j] * sumValue;
        gz += fx[i] * fy[j] * sumDz;
      }
    }
  const double scale = KTHermiteAtomPrefactor / (lambda[0] * lambda[1] * lambda[2]);
  if (grad != nullptr) {
    // d/dx F(a, -s x) = -s dF/db
    const double gradScale = -KTHermiteAtomScale * scale;
    grad[0] = gradScale * gx;
    grad[1] = gradScale * gy;
    grad[2] = gradScale * gz;
  }
  return scale * value;
}

} // namespace KTShape
