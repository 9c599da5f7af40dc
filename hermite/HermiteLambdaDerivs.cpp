// Derivatives of the self overlap of a Gaussian projection with respect to the
// axis scales.
//
// With a = s/lambda (s = KTHermiteAtomScale) on each axis and
// P_b = sum_atoms F_i(a_x, b_x) F_j(a_y, b_y) F_k(a_z, b_z), the coefficients
// are c_b = w P_b / (K_i K_j K_k) (w the atom prefactor) and the self overlap is
//   S = w^2 Q / (lx ly lz),   Q = sum_b P_b^2 / (K_i K_j K_k).
// Only the F numbers depend on lambda, each on its own axis' lambda:
//   dF/dl = -(a/l) dF/da,   d2F/dl2 = (a/l)^2 d2F/da2 + 2 (a/l^2) dF/da,
// with dF/da and d2F/da2 from GenerateFDerivatives_b (which follow from
// u H_n = H_{n+1}/2 + n H_{n-1} and an integration by parts). Then
//   Q_p  = sum_b 2 P_b P_b,p / K_b,
//   Q_pq = sum_b 2 (P_b,p P_b,q + P_b P_b,pq) / K_b,
// and differentiating Q / (lx ly lz):
//   dS/dl_p        = w^2 (Q_p - Q/l_p) / (lx ly lz),
//   d2S/dl_p dl_q  = w^2 (Q_pq - Q_p/l_q - Q_q/l_p + (1 + [p=q]) Q/(l_p l_q)) / (lx ly lz).

#include "hermite/HermiteLambdaDerivs.h"

#include "ktshape/hermite.h"
#include "platform/system/Gaussian.h"
#include "platform/system/Throw.h"

#include <algorithm>
#include <memory>

namespace KTShape {

namespace {

constexpr unsigned NumResults = KTHermiteLambdaDerivs::NumResults;
// Results and basis sums share one layout: the value, then the packed
// derivatives (x, y, z; xx, xy, yy, xz, yz, zz).
constexpr unsigned kFirst = 1;
constexpr unsigned kSecond = 4;

unsigned BasisSize(unsigned N) { return (N + 1) * (N + 2) * (N + 3) / 6; }

/// w^2 / (lx ly lz): turns Q into the self overlap. Shared by the value and
/// the derivatives so that both give bit-identical overlaps.
double Scale(const double* lambda) {
  const double w = KTHermiteAtomPrefactor;
  return w * w / (lambda[0] * lambda[1] * lambda[2]);
}

} // namespace

KTHermiteLambdaDerivs::KTHermiteLambdaDerivs(unsigned N, std::vector<double>& storage)
    : N_(N), M_(BasisSize(N)), storage_(storage) {
  const std::size_t fSize = N + 5, dSize = N + 1;
  storage_.resize(NumResults * M_ + 3 * (fSize + 2 * dSize) + dSize);
  double* p = storage_.data();
  sums_ = p;
  p += NumResults * M_;
  for (unsigned axis = 0; axis < 3; ++axis) {
    f_[axis] = p;
    df_[axis] = p + fSize;
    d2f_[axis] = p + fSize + dSize;
    p += fSize + 2 * dSize;
  }
  invK_ = p;
  for (unsigned n = 0; n <= N_; ++n)
    invK_[n] = 1.0 / K(n);
}

void KTHermiteLambdaDerivs::FillAxisTables(unsigned axis, double lambda, double coord, bool derivatives) {
  const double a = KTHermiteAtomScale / lambda;
  GenerateFNumbers(derivatives ? N_ + 4 : N_, a, -KTHermiteAtomScale * coord, f_[axis]);
  if (!derivatives)
    return;
  double* dF = df_[axis];
  double* d2F = d2f_[axis];
  GenerateFDerivatives_b(N_, a, f_[axis], dF, d2F);
  const double rate = a / lambda; // -da/dlambda
  for (unsigned n = 0; n <= N_; ++n) {
    d2F[n] = rate * rate * d2F[n] + 2.0 * rate / lambda * dF[n];
    dF[n] *= -rate;
  }
}

template <bool Derivatives>
void KTHermiteLambdaDerivs::SumProjections(const double* lambda, const double* xyz, unsigned atoms) {
  constexpr unsigned stride = Derivatives ? NumResults : 1;
  std::fill(sums_, sums_ + stride * M_, 0.0);
  for (unsigned atom = 0; atom < atoms; ++atom) {
    for (unsigned axis = 0; axis < 3; ++axis)
      FillAxisTables(axis, lambda[axis], xyz[3 * atom + axis], Derivatives);
    const double *fx = f_[0], *fy = f_[1], *fz = f_[2];
    const double *dx = df_[0], *dy = df_[1], *dz = df_[2];
    const double *ddx = d2f_[0], *ddy = d2f_[1], *ddz = d2f_[2];
    double* sum = sums_;
    for (unsigned i = 0; i <= N_; ++i) {
      for (unsigned j = 0; i + j <= N_; ++j) {
        const double xy = fx[i] * fy[j];
        if constexpr (!Derivatives) {
          for (unsigned k = 0; i + j + k <= N_; ++k, ++sum)
            *sum += xy * fz[k];
          continue;
        }
        // Products over x and y of each derivative pattern, reused along z.
        const double dxy = dx[i] * fy[j], xdy = fx[i] * dy[j];
        const double ddxy = ddx[i] * fy[j], dxdy = dx[i] * dy[j], xddy = fx[i] * ddy[j];
        for (unsigned k = 0; i + j + k <= N_; ++k, sum += stride) {
          const double z = fz[k], dz_ = dz[k];
          sum[0] += xy * z;
          sum[1] += dxy * z;
          sum[2] += xdy * z;
          sum[3] += xy * dz_;
          sum[4] += ddxy * z;
          sum[5] += dxdy * z;
          sum[6] += xddy * z;
          sum[7] += dxy * dz_;
          sum[8] += xdy * dz_;
          sum[9] += xy * ddz[k];
        }
      }
    }
  }
}

double KTHermiteLambdaDerivs::SelfOverlap(const double* lambda, const double* xyz, unsigned atoms) {
  SumProjections<false>(lambda, xyz, atoms);
  double Q = 0.0;
  const double* sum = sums_;
  for (unsigned i = 0; i <= N_; ++i)
    for (unsigned j = 0; i + j <= N_; ++j)
      for (unsigned k = 0; i + j + k <= N_; ++k, ++sum) {
        const double invK = invK_[i] * invK_[j] * invK_[k];
        Q += *sum * *sum * invK;
      }
  return Scale(lambda) * Q;
}

void KTHermiteLambdaDerivs::Derivatives(const double* lambda, const double* xyz, unsigned atoms, double* out) {
  SumProjections<true>(lambda, xyz, atoms);
  // q[0] = Q, q[1..3] = Q_p, q[4..9] = Q_pq, each accumulated from the
  // product rule over the basis.
  double q[NumResults] = {};
  const double* sum = sums_;
  for (unsigned i = 0; i <= N_; ++i) {
    for (unsigned j = 0; i + j <= N_; ++j) {
      for (unsigned k = 0; i + j + k <= N_; ++k, sum += NumResults) {
        const double invK = invK_[i] * invK_[j] * invK_[k];
        const double P = sum[0];
        q[0] += P * P * invK;
        for (unsigned p = 0; p < 3; ++p)
          q[kFirst + p] += 2.0 * P * sum[kFirst + p] * invK;
        for (unsigned p = 0, at = kSecond; p < 3; ++p)
          for (unsigned r = 0; r <= p; ++r, ++at)
            q[at] += 2.0 * (sum[kFirst + p] * sum[kFirst + r] + P * sum[at]) * invK;
      }
    }
  }
  const double scale = Scale(lambda);
  out[0] = scale * q[0];
  for (unsigned p = 0; p < 3; ++p)
    out[kFirst + p] = scale * (q[kFirst + p] - q[0] / lambda[p]);
  for (unsigned p = 0, at = kSecond; p < 3; ++p) {
    for (unsigned r = 0; r <= p; ++r, ++at) {
      const double both = (p == r ? 2.0 : 1.0) * q[0] / (lambda[p] * lambda[r]);
      out[at] = scale * (q[at] - q[kFirst + p] / lambda[r] - q[kFirst + r] / lambda[p] + both);
    }
  }
}

std::vector<double> KTGaussianCentres(const KTSystem::KTGaussianContainerBase& gaussians) {
  std::vector<double> xyz;
  xyz.reserve(3 * gaussians.NumGaussians());
  for (std::unique_ptr<KTSystem::KTIterBase<const KTSystem::KTGaussianBase>> it(gaussians.GetGaussians());
       it->IsValid(); it->Next()) {
    const KTSystem::KTGaussianBase& g = it->Current();
    xyz.insert(xyz.end(), {g.GetX(), g.GetY(), g.GetZ()});
  }
  return xyz;
}

void KTPrep::PrepCalcLambdaDerivs(const KTSystem::KTGaussianContainerBase& gaussians, double* out) {
  if (out == nullptr) {
    KTSystem::KTThrow::Error("KTPrep::PrepCalcLambdaDerivs: null output array; pass 10 doubles");
    return;
  }
  std::fill(out, out + NumResults, 0.0);
  if (basis_.GetM() == 0)
    return;
  if (basis_.GetBasisType() != 2) {
    KTSystem::KTThrow::Error("KTPrep::PrepCalcLambdaDerivs: lambda derivatives need the Hermite basis (type 2), "
                             "not type %u; all derivatives set to 0",
                             basis_.GetBasisType());
    return;
  }
  const std::vector<double> xyz = KTGaussianCentres(gaussians);
  const double lambda[3] = {basis_.GetLambda(0), basis_.GetLambda(1), basis_.GetLambda(2)};
  std::vector<double> storage;
  KTHermiteLambdaDerivs(basis_.GetNMaxPower(), storage)
      .Derivatives(lambda, xyz.data(), static_cast<unsigned>(xyz.size() / 3), out);
}

} // namespace KTShape
