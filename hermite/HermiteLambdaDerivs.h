// The self overlap of a Hermite expansion of atom Gaussians as a function of
// the three axis scales (lambdas), with its first and second derivatives.
#pragma once

#include <vector>

namespace KTSystem {
class KTGaussianContainerBase;
}

namespace KTShape {

/// The centres of the container's Gaussians, 3 doubles each, in order.
std::vector<double> KTGaussianCentres(const KTSystem::KTGaussianContainerBase& gaussians);

/// Computes, for atoms at given centres expanded as the fixed atom Gaussian
/// in the order-N Hermite basis with scales lambda (1/Angstrom):
///   S = sum_b c_b^2 K(i)K(j)K(k) / (lx ly lz)        (Angstrom^3)
/// and its derivatives with respect to lx, ly, lz. All tables live in a
/// storage vector owned by the caller, sized on the first call and reused
/// while the order stays the same, so repeated evaluations allocate nothing.
class KTHermiteLambdaDerivs {
public:
  /// Number of results of Derivatives: S, the 3 first derivatives and the 6
  /// second derivatives (xx, xy, yy, xz, yz, zz).
  static constexpr unsigned NumResults = 10;

  KTHermiteLambdaDerivs(unsigned N, std::vector<double>& storage);

  /// S for `atoms` centres at xyz (3 doubles per atom, Angstrom).
  double SelfOverlap(const double* lambda, const double* xyz, unsigned atoms);
  /// S in out[0], dS/dl in out[1..3], the second derivatives in out[4..9].
  void Derivatives(const double* lambda, const double* xyz, unsigned atoms, double* out);

private:
  /// The F numbers of one atom on one axis and, for derivatives, their first
  /// and second derivatives with respect to that axis' lambda.
  void FillAxisTables(unsigned axis, double lambda, double coord, bool derivatives);
  /// Adds the unnormalised projections P_b = sum_atoms F_i F_j F_k (and with
  /// derivatives their 9 derivatives) of every atom to the basis sums.
  template <bool Derivatives> void SumProjections(const double* lambda, const double* xyz, unsigned atoms);

  unsigned N_;
  unsigned M_;
  std::vector<double>& storage_;
  double* sums_;     // per basis function: 1 or NumResults values
  double* f_[3];     // F numbers, orders 0..N+4
  double* df_[3];    // dF/dlambda, orders 0..N
  double* d2f_[3];   // d2F/dlambda2, orders 0..N
  double* invK_;     // 1/K(n), n = 0..N
};

} // namespace KTShape
