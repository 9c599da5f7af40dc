// Rigid motion of an expansion: the moved expansion projected back onto the
// basis, with its derivatives with respect to the three angles and the shift.
#include "ktshape/hermite.h"

#include "hermite/HermiteContract.h"
#include "platform/system/Gaussian.h"
#include "platform/system/Throw.h"

#include <Eigen/Dense>

#include <cmath>
#include <memory>

namespace KTShape {

namespace {

constexpr unsigned kBlocks = 7;  // value, three angles, three shift components

/// 3x3 row-major product.
void Multiply(const double* A, const double* B, double* C) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      C[3 * r + c] = A[3 * r] * B[c] + A[3 * r + 1] * B[3 + c] + A[3 * r + 2] * B[6 + c];
}

/// R = Rz(c) Ry(b) Rx(a) and dR[m] = dR/d(angle m), m = 0, 1, 2.
void RotationWithDerivatives(const double* angles, double* R, double dR[3][9]) {
  const double ca = std::cos(angles[0]), sa = std::sin(angles[0]);
  const double cb = std::cos(angles[1]), sb = std::sin(angles[1]);
  const double cc = std::cos(angles[2]), sc = std::sin(angles[2]);
  const double Rx[9] = {1, 0, 0, 0, ca, -sa, 0, sa, ca}, dRx[9] = {0, 0, 0, 0, -sa, -ca, 0, ca, -sa};
  const double Ry[9] = {cb, 0, sb, 0, 1, 0, -sb, 0, cb}, dRy[9] = {-sb, 0, cb, 0, 0, 0, -cb, 0, -sb};
  const double Rz[9] = {cc, -sc, 0, sc, cc, 0, 0, 0, 1}, dRz[9] = {-sc, -cc, 0, cc, -sc, 0, 0, 0, 0};
  double tmp[9];
  CreateRMat(angles[0], angles[1], angles[2], R);
  Multiply(Ry, Rx, tmp);
  Multiply(dRz, tmp, dR[2]);
  Multiply(dRy, Rx, tmp);
  Multiply(Rz, tmp, dR[1]);
  Multiply(Ry, dRx, tmp);
  Multiply(Rz, tmp, dR[0]);
}

/// The rotation, its angle derivatives and the pivot (origin when null) of
/// one rigid motion.
struct Motion {
  Motion(const double* angles, const double* centre) {
    for (int d = 0; d < 3; ++d)
      pivot[d] = centre != nullptr ? centre[d] : 0.0;
    RotationWithDerivatives(angles, R, dR);
  }
  double pivot[3];
  double R[9];
  double dR[3][9];
};

/// Gauss-Hermite nodes and weights (weight exp(-u^2)) by the eigenvalues of
/// the Jacobi matrix.
void GaussHermite(unsigned count, std::vector<double>& nodes, std::vector<double>& weights) {
  Eigen::MatrixXd J = Eigen::MatrixXd::Zero(count, count);
  for (unsigned k = 1; k < count; ++k)
    J(k, k - 1) = J(k - 1, k) = std::sqrt(k / 2.0);
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(J);
  nodes.resize(count);
  weights.resize(count);
  for (unsigned m = 0; m < count; ++m) {
    nodes[m] = solver.eigenvalues()(m);
    const double v = solver.eigenvectors()(0, m);
    weights[m] = std::sqrt(3.14159265358979323846) * v * v;
  }
}

/// The point p + rotation of (r - p) + shift, and the pivot-relative vector.
void MovePoint(const double* R, const double* pivot, const double* shift, const double* r, double* moved,
               double* relative) {
  for (int d = 0; d < 3; ++d)
    relative[d] = r[d] - pivot[d];
  for (int d = 0; d < 3; ++d)
    moved[d] = pivot[d] + shift[d] + R[3 * d] * relative[0] + R[3 * d + 1] * relative[1] + R[3 * d + 2] * relative[2];
}

} // namespace

bool KTPrep::RotateTranslatePrepGaussianMethod(const KTSystem::KTGaussianContainerBase& gaussians,
                                               const double* angles, const double* shift, const double* pivot,
                                               double* out) {
  if (basis_.GetBasisType() != 2) {
    KTSystem::KTThrow::Error("KTPrep::RotateTranslatePrepGaussianMethod: only the Hermite basis (type 2) can be moved");
    return false;
  }
  const Motion motion(angles, pivot);
  const unsigned M = basis_.GetM();
  const unsigned N = basis_.GetNMaxPower();
  std::fill(out, out + kBlocks * M, 0.0);
  std::unique_ptr<KTSystem::KTIterBase<const KTSystem::KTGaussianBase>> it(gaussians.GetGaussians());
  for (; it->IsValid(); it->Next()) {
    const double r[3] = {it->Current().GetX(), it->Current().GetY(), it->Current().GetZ()};
    double moved[3], relative[3];
    MovePoint(motion.R, motion.pivot, shift, r, moved, relative);
    FillFNumbers(moved[0], moved[1], moved[2], N + 2);
    double* f[3] = {fx_.data(), fy_.data(), fz_.data()};
    double* df[3] = {dfx_.data(), dfy_.data(), dfz_.data()};
    for (unsigned axis = 0; axis < 3; ++axis)
      GenerateFDerivatives(N, KTHermiteAtomScale / basis_.GetLambda(axis), f[axis], df[axis], nullptr);
    // d(moved)/d(angle m) = dR[m] (r - pivot)
    double dMoved[3][3];
    for (int m = 0; m < 3; ++m)
      for (int d = 0; d < 3; ++d)
        dMoved[m][d] = motion.dR[m][3 * d] * relative[0] + motion.dR[m][3 * d + 1] * relative[1] +
                       motion.dR[m][3 * d + 2] * relative[2];
    for (unsigned b = 0; b < M; ++b) {
      const int i = basis_.Exponent(b, 0), j = basis_.Exponent(b, 1), k = basis_.Exponent(b, 2);
      const double w = KTHermiteAtomPrefactor * invK_[i] * invK_[j] * invK_[k];
      out[b] += w * fx_[i] * fy_[j] * fz_[k];
      // d F(a, -s x)/dx = -s dF/db
      const double grad[3] = {-KTHermiteAtomScale * w * dfx_[i] * fy_[j] * fz_[k],
                              -KTHermiteAtomScale * w * fx_[i] * dfy_[j] * fz_[k],
                              -KTHermiteAtomScale * w * fx_[i] * fy_[j] * dfz_[k]};
      for (int m = 0; m < 3; ++m) {
        out[(1 + m) * M + b] += grad[0] * dMoved[m][0] + grad[1] * dMoved[m][1] + grad[2] * dMoved[m][2];
        out[(4 + m) * M + b] += grad[m];
      }
    }
  }
  return true;
}

bool KTPrep::RotateTranslatePrepGeneralMethod(unsigned nOut, const double* angles, const double* shift,
                                              const double* pivot, double* out) {
  if (basis_.GetBasisType() != 2 || (nOut != 1 && nOut != kBlocks)) {
    KTSystem::KTThrow::Error("KTPrep::RotateTranslatePrepGeneralMethod: needs the Hermite basis (type 2) and 1 or 7 "
                             "output blocks (%u)",
                             nOut);
    return false;
  }
  const Motion motion(angles, pivot);
  const unsigned M = basis_.GetM();
  const unsigned N = basis_.GetNMaxPower();
  // Rotation alone keeps the integrand polynomial times the weight (exact
  // with N+1 nodes); a shift makes it exponential, which the extra nodes
  // resolve for shifts of a few Angstrom.
  const unsigned Q = 2 * N + 24;
  std::vector<double> nodes, weights;
  GaussHermite(Q, nodes, weights);
  std::vector<double> tables[3];
  for (unsigned axis = 0; axis < 3; ++axis) {
    tables[axis].resize(static_cast<std::size_t>(N + 1) * Q);
    for (unsigned q = 0; q <= N; ++q)
      for (unsigned m = 0; m < Q; ++m)
        tables[axis][static_cast<std::size_t>(q) * Q + m] =
            weights[m] * std::exp(nodes[m] * nodes[m]) * KTHermiteFunc(q, nodes[m]) * invK_[q];
  }
  const unsigned n[3] = {Q, Q, Q};
  const std::size_t points = static_cast<std::size_t>(Q) * Q * Q;
  std::vector<double> values(nOut * points);
  std::vector<double> h[3], dh[3];
  for (unsigned axis = 0; axis < 3; ++axis) {
    h[axis].resize(N + 2);
    dh[axis].resize(N + 1);
  }
  for (std::size_t point = 0; point < points; ++point) {
    const unsigned m[3] = {static_cast<unsigned>(point % Q), static_cast<unsigned>(point / Q % Q),
                           static_cast<unsigned>(point / Q / Q)};
    // r is the quadrature point; the moved expansion there is f at
    // q = p + R^T (r - p - shift).
    double rel[3], q[3];
    for (int d = 0; d < 3; ++d)
      rel[d] = nodes[m[d]] / basis_.GetLambda(d) - motion.pivot[d] - shift[d];
    for (int d = 0; d < 3; ++d)
      q[d] = motion.pivot[d] + motion.R[d] * rel[0] + motion.R[3 + d] * rel[1] + motion.R[6 + d] * rel[2];
    for (unsigned axis = 0; axis < 3; ++axis) {
      const double lambda = basis_.GetLambda(axis);
      for (unsigned o = 0; o <= N + 1; ++o)
        h[axis][o] = KTHermiteFunc(o, lambda * q[axis]);
      // h_n' = n h_{n-1} - h_{n+1}/2, times lambda for d/dq
      for (unsigned o = 0; o <= N; ++o)
        dh[axis][o] = lambda * ((o > 0 ? o * h[axis][o - 1] : 0.0) - 0.5 * h[axis][o + 1]);
    }
    double value = 0.0, grad[3] = {0.0, 0.0, 0.0};
    for (unsigned b = 0; b < M; ++b) {
      const int i = basis_.Exponent(b, 0), j = basis_.Exponent(b, 1), k = basis_.Exponent(b, 2);
      const double c = coefficients_[b];
      value += c * h[0][i] * h[1][j] * h[2][k];
      grad[0] += c * dh[0][i] * h[1][j] * h[2][k];
      grad[1] += c * h[0][i] * dh[1][j] * h[2][k];
      grad[2] += c * h[0][i] * h[1][j] * dh[2][k];
    }
    values[point] = value;
    if (nOut == 1)
      continue;
    for (int a = 0; a < 3; ++a) {
      // dq/d(angle a) = dR[a]^T rel; dq/d(shift) = -R^T, so df/d(shift) = -R grad
      double byAngle = 0.0;
      for (int d = 0; d < 3; ++d)
        byAngle += grad[d] * (motion.dR[a][d] * rel[0] + motion.dR[a][3 + d] * rel[1] + motion.dR[a][6 + d] * rel[2]);
      values[(1 + a) * points + point] = byAngle;
      values[(4 + a) * points + point] =
          -(motion.R[3 * a] * grad[0] + motion.R[3 * a + 1] * grad[1] + motion.R[3 * a + 2] * grad[2]);
    }
  }
  for (unsigned block = 0; block < nOut; ++block)
    KTContractSeparable(values.data() + block * points, n, tables, basis_, out + block * M);
  return true;
}

} // namespace KTShape
