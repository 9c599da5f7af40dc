// The expansion engine: overlap matrix of the basis, projection of atom
// Gaussians and of grid values, self overlap, and evaluation on a cube.
#include "ktshape/hermite.h"

#include "hermite/HermiteContract.h"

#include "platform/system/Gaussian.h"
#include "platform/system/Grid.h"
#include "platform/system/Throw.h"

#include <Eigen/Dense>

#include <cmath>
#include <memory>

namespace KTShape {

namespace {

/// Integral of t^n exp(-L t^2) times exp(-alpha (t - X)^2) over the line: the
/// product is exp(-L alpha X^2/(L+alpha)) exp(-(L+alpha)(t - mu)^2), and
/// t^n = sum_k C(n, k) (t - mu)^k mu^(n-k).
double PolynomialGaussianMoment(unsigned n, double L, double alpha, double X) {
  // Only even k contribute, since odd moments of the centred Gaussian vanish; the binomial is
  // stepped by C(n,k+1) = C(n,k)(n-k)/(k+1). For n = 2 the sum is mu^2 G(0,p) + G(2,p).
  const double p = L + alpha;
  const double mu = alpha * X / p;
  double sum = 0.0;
  double binomial = 1.0;
  for (unsigned k = 0; k <= n; ++k) {
    if (k % 2 == 0)
      sum += binomial * std::pow(mu, static_cast<double>(n - k)) * G(k, p);
    binomial = binomial * (n - k) / (k + 1);
  }
  return std::exp(-L * alpha * X * X / p) * sum;
}

} // namespace

KTPrep::KTPrep(unsigned type, unsigned N, double s, unsigned nx, unsigned ny, unsigned nz, double Lx, double Ly,
               double Lz)
    : basis_(type, N, Lx, Ly, Lz), grid_(s, nx, ny, nz) {
  // Builds the coefficient, work and F tables and the overlap matrix with its inverse; every other
  // method relies on this setup.
  PrepInit();
}

// The F tables get N+5 entries, enough for the N+4 orders used elsewhere; invK_ caches 1/K(n) for
// the projections.
void KTPrep::PrepInit() {
  const unsigned M = basis_.GetM();
  const unsigned N = basis_.GetNMaxPower();
  coefficients_.assign(M, 0.0);
  work_.assign(M, 0.0);
  for (std::vector<double>* table : {&fx_, &fy_, &fz_, &dfx_, &dfy_, &dfz_})
    table->assign(N + 5, 0.0);
  invK_.resize(N + 1);
  for (unsigned n = 0; n <= N; ++n)
    invK_[n] = 1.0 / K(n);
  InitOverlapMatrix();
  InvertOverlapMatrix();
}

// Type 2 stores only the diagonal, M entries; type 1 stores the full row-major M x M matrix; any
// other type leaves S_ empty. Later methods tell the layouts apart by size alone, which stays
// consistent for M = 1 because a 1x1 matrix is its own diagonal.
void KTPrep::InitOverlapMatrix() {
  const unsigned M = basis_.GetM();
  S_.clear();
  if (basis_.GetBasisType() == 2) {
    const double volume = basis_.GetLambda(0) * basis_.GetLambda(1) * basis_.GetLambda(2);
    S_.resize(M);
    for (unsigned b = 0; b < M; ++b)
      S_[b] = K(basis_.Exponent(b, 0)) * K(basis_.Exponent(b, 1)) * K(basis_.Exponent(b, 2)) / volume;
  } else if (basis_.GetBasisType() == 1) {
    // The true Gram matrix of t^i exp(-L t^2) products (constant factor 1):
    // a product of two functions of one axis is t^(i+i') exp(-2L t^2).
    S_.resize(static_cast<std::size_t>(M) * M);
    for (unsigned a = 0; a < M; ++a)
      for (unsigned b = 0; b < M; ++b) {
        double element = 1.0;
        for (unsigned axis = 0; axis < 3; ++axis)
          element *= G(basis_.Exponent(a, axis) + basis_.Exponent(b, axis), 2.0 * basis_.GetL(axis));
        S_[static_cast<std::size_t>(a) * M + b] = element;
      }
  }
}

// Matches the layout of S_: reciprocals for the diagonal, an LDLT solve against the identity for
// the full matrix, and an empty inverse when S_ is empty.
void KTPrep::InvertOverlapMatrix() {
  const unsigned M = basis_.GetM();
  Sinv_.assign(S_.size(), 0.0);
  if (S_.size() == M) {
    for (unsigned b = 0; b < M; ++b)
      Sinv_[b] = 1.0 / S_[b];
  } else if (!S_.empty()) {
    using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const Eigen::Map<const RowMatrix> S(S_.data(), M, M);
    Eigen::Map<RowMatrix>(Sinv_.data(), M, M) = S.ldlt().solve(RowMatrix::Identity(M, M));
  }
}

double KTPrep::GetOverlapElement(unsigned a, unsigned b) const {
  const unsigned M = basis_.GetM();
  if (S_.size() == M)
    return a == b ? S_[a] : 0.0;
  return S_[static_cast<std::size_t>(a) * M + b];
}

void KTPrep::FillFNumbers(double x, double y, double z, unsigned order) {
  const double xyz[3] = {x, y, z};
  double* tables[3] = {fx_.data(), fy_.data(), fz_.data()};
  for (unsigned axis = 0; axis < 3; ++axis)
    GenerateFNumbers(order, KTHermiteAtomScale / basis_.GetLambda(axis), -KTHermiteAtomScale * xyz[axis],
                     tables[axis]);
}

// Adds weight * F_i F_j F_k / (K_i K_j K_k) for each basis function, using the F numbers left by
// FillFNumbers.
void KTPrep::AddProjection(double weight, double* out) const {
  const unsigned M = basis_.GetM();
  for (unsigned b = 0; b < M; ++b) {
    const int i = basis_.Exponent(b, 0), j = basis_.Exponent(b, 1), k = basis_.Exponent(b, 2);
    out[b] += weight * fx_[i] * invK_[i] * fy_[j] * invK_[j] * fz_[k] * invK_[k];
  }
}

// Fills work_ with each type-1 basis function's moment against the atom Gaussian, whose exponent
// is alpha = s^2/2; the per-axis tables are reused as scratch for orders 0..N.
void KTPrep::FillPolynomialMoments(double x, double y, double z) {
  const double alpha = 0.5 * KTHermiteAtomScale * KTHermiteAtomScale;
  const double xyz[3] = {x, y, z};
  double* tables[3] = {fx_.data(), fy_.data(), fz_.data()};
  const unsigned N = basis_.GetNMaxPower();
  for (unsigned axis = 0; axis < 3; ++axis)
    for (unsigned n = 0; n <= N; ++n)
      tables[axis][n] = PolynomialGaussianMoment(n, basis_.GetL(axis), alpha, xyz[axis]);
  for (unsigned b = 0; b < basis_.GetM(); ++b)
    work_[b] = KTHermiteAtomPrefactor * fx_[basis_.Exponent(b, 0)] * fy_[basis_.Exponent(b, 1)] *
               fz_[basis_.Exponent(b, 2)];
}

// Adds Sinv * work_ to the coefficients instead of assigning, so the per-atom loop accumulates;
// the grid path zeroes the coefficients first.
void KTPrep::AddSolvedMoments() {
  const unsigned M = basis_.GetM();
  if (Sinv_.size() == M) {
    for (unsigned b = 0; b < M; ++b)
      coefficients_[b] += Sinv_[b] * work_[b];
    return;
  }
  for (unsigned a = 0; a < M; ++a) {
    double sum = 0.0;
    for (unsigned b = 0; b < M; ++b)
      sum += Sinv_[static_cast<std::size_t>(a) * M + b] * work_[b];
    coefficients_[a] += sum;
  }
}

// Neither path clears coefficients_, so a second call adds the new projection to the earlier one.
// Unsupported types and an empty basis return 0; otherwise the last coefficient is returned.
double KTPrep::PrepCalcCoefficients(const KTSystem::KTGaussianContainerBase& gaussians) {
  const unsigned type = basis_.GetBasisType();
  if ((type != 1 && type != 2) || coefficients_.empty())
    return 0.0;
  std::unique_ptr<KTSystem::KTIterBase<const KTSystem::KTGaussianBase>> it(gaussians.GetGaussians());
  for (; it->IsValid(); it->Next()) {
    const KTSystem::KTGaussianBase& g = it->Current();
    if (type == 2) {
      FillFNumbers(g.GetX(), g.GetY(), g.GetZ(), basis_.GetNMaxPower());
      AddProjection(KTHermiteAtomPrefactor, coefficients_.data());
    } else {
      FillPolynomialMoments(g.GetX(), g.GetY(), g.GetZ());
      AddSolvedMoments();
    }
  }
  return coefficients_.back();
}

// Order-major layout: entry (q, m) sits at q*count + m, with point m at first + m*spacing. Type 2
// uses the Hermite function at sqrt(2L) t; any other type uses t^q exp(-L t^2).
void KTHermiteAxisTable(unsigned type, unsigned N, double L, unsigned count, double first, double spacing,
                        std::vector<double>& table) {
  table.resize(static_cast<std::size_t>(N + 1) * count);
  const double lambda = std::sqrt(2.0 * L);
  for (unsigned m = 0; m < count; ++m) {
    const double t = first + m * spacing;
    for (unsigned q = 0; q <= N; ++q)
      table[static_cast<std::size_t>(q) * count + m] =
          type == 2 ? KTHermiteFunc(q, lambda * t) : std::pow(t, static_cast<double>(q)) * std::exp(-L * t * t);
  }
}

bool KTPrep::PrepCalcCoefficients(const KTSystem::KTScalarGrid& grid) {
  double s;
  unsigned n[3];
  grid_.GetGridValues(s, n[0], n[1], n[2]);
  // Grid and workspace must agree point for point, and an empty grid is rejected because there is
  // nothing to integrate.
  if (grid.GetXDim() != n[0] || grid.GetYDim() != n[1] || grid.GetZDim() != n[2] || n[0] * n[1] * n[2] == 0) {
    KTSystem::KTThrow::Error("KTPrep::PrepCalcCoefficients: the grid has %u x %u x %u points, the workspace "
                             "%u x %u x %u; build the workspace from the grid",
                             grid.GetXDim(), grid.GetYDim(), grid.GetZDim(), n[0], n[1], n[2]);
    return false;
  }
  if (basis_.GetBasisType() != 1 && basis_.GetBasisType() != 2)
    return false;
  const unsigned N = basis_.GetNMaxPower();
  std::vector<double> table[3];
  for (unsigned axis = 0; axis < 3; ++axis)
    KTHermiteAxisTable(basis_.GetBasisType(), N, basis_.GetL(axis), n[axis], grid_.GridElementCoord(axis, 0), s,
                       table[axis]);
  // The contraction gives sums of value times basis function over the lattice; multiplying by the
  // cell volume s^3 turns them into Riemann estimates of the moment integrals.
  KTContractSeparable(grid.GetValues(), n, table, basis_, work_.data());
  const double volumeElement = s * s * s;
  for (double& moment : work_)
    moment *= volumeElement;
  // Starts from zero so that this call replaces the coefficients rather than adding to earlier
  // results.
  std::fill(coefficients_.begin(), coefficients_.end(), 0.0);
  AddSolvedMoments();
  return true;
}

// Returns c^T S c, using the diagonal or the full form to match the storage of S_; an empty basis
// or an empty matrix gives 0.
double KTPrep::PrepCalcSelfOverlap() const {
  const unsigned M = basis_.GetM();
  if (M == 0 || S_.empty())
    return 0.0;
  double sum = 0.0;
  if (S_.size() == M) {
    for (unsigned b = 0; b < M; ++b)
      sum += coefficients_[b] * coefficients_[b] * S_[b];
    return sum;
  }
  for (unsigned a = 0; a < M; ++a)
    for (unsigned b = 0; b < M; ++b)
      sum += coefficients_[a] * S_[static_cast<std::size_t>(a) * M + b] * coefficients_[b];
  return sum;
}

double KTPrep::PCElement(int i, int j, int k) const {
  const int N = static_cast<int>(basis_.GetNMaxPower());
  // Valid exponents are non-negative with i+j+k <= N; anything outside that returns 0 instead of
  // indexing.
  if (i < 0 || j < 0 || k < 0 || i + j + k >= N + 1 || basis_.GetM() == 0)
    return 0.0;
  return coefficients_[basis_.Index(i, j, k)];
}

// Fills an n^3 cube centred at centre with the expansion's values; if the grid cannot be resized
// the grid is left as it is.
void KTEvaluateExpansionOnCube(const KTPolyBasis& basis, const std::vector<double>& c, unsigned n, float spacing,
                               const double* centre, KTSystem::KTScalarGrid& grid) {
  if (!grid.Resize(n, n, n, spacing, static_cast<float>(centre[0]), static_cast<float>(centre[1]),
                   static_cast<float>(centre[2])))
    return;
  const unsigned N = basis.GetNMaxPower();
  const unsigned n1 = N + 1;
  const double first = KTSimpleGrid::MinXYZCalculator(n, spacing);
  std::vector<double> table[3];
  for (unsigned axis = 0; axis < 3; ++axis)
    KTHermiteAxisTable(basis.GetBasisType(), N, basis.GetL(axis), n, first, spacing, table[axis]);
  // Sum over k at each z, then over j at each y, then over i at each x.
  std::vector<double> overK(static_cast<std::size_t>(n1) * n1), overJ(n1);
  for (unsigned z = 0; z < n; ++z) {
    std::fill(overK.begin(), overK.end(), 0.0);
    // Sums the z factor for each (i, j) pair; overK is indexed i*n1 + j, so the z sweep costs M
    // operations per plane.
    for (unsigned b = 0; b < basis.GetM(); ++b)
      overK[basis.Exponent(b, 0) * n1 + basis.Exponent(b, 1)] +=
          c[b] * table[2][static_cast<std::size_t>(basis.Exponent(b, 2)) * n + z];
    for (unsigned y = 0; y < n; ++y) {
      for (unsigned i = 0; i < n1; ++i) {
        double sum = 0.0;
        // The bound i+j < n1 keeps only the pairs that can occur in the basis, because k >= 0.
        for (unsigned j = 0; i + j < n1; ++j)
          sum += overK[i * n1 + j] * table[1][static_cast<std::size_t>(j) * n + y];
        overJ[i] = sum;
      }
      for (unsigned x = 0; x < n; ++x) {
        double sum = 0.0;
        for (unsigned i = 0; i < n1; ++i)
          sum += overJ[i] * table[0][static_cast<std::size_t>(i) * n + x];
        grid.SetValue(x, y, z, static_cast<float>(sum));
      }
    }
  }
}

void KTPrep::CreateImageOfPrep(unsigned n, float spacing, KTSystem::KTScalarGrid& grid) const {
  // The image is always drawn about the origin, whatever centre was used for the expansion.
  const double origin[3] = {0.0, 0.0, 0.0};
  KTEvaluateExpansionOnCube(basis_, coefficients_, n, spacing, origin, grid);
}

} // namespace KTShape
