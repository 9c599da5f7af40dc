// Real-root solvers behind the moment-of-inertia frames: cubic polynomials
// and the eigenproblem of symmetric 3 x 3 matrices, in double precision.
#pragma once

namespace KTShape {

/// Real roots of a x^3 + b x^2 + c x + d = 0 (a quadratic or linear equation
/// when the leading coefficients are 0), written in ascending order into
/// roots[0..n-1], a repeated root once per multiplicity. Returns n (0 to 3):
/// 0 for non-finite coefficients or an equation without a real root (or with
/// every number as a root). Roots closer than about 1e-6 of their size may
/// come back as one repeated root: that is as far as double precision
/// separates them.
unsigned kt_SolveCubicRoots(double a, double b, double c, double d, double roots[3]);

/// The principal axes of the symmetric matrix m (row-major) for its
/// eigenvalues e1, e2, e3 (the axis of e1 is wanted first, of e3 last): rows
/// receives three orthonormal rows forming a right-handed frame, the first
/// along the axis of e1 and the last along that of e3, signs fixed by a trial
/// vector. False, rows the identity, when no axis can be separated (every
/// eigenvalue equal, or a non-finite matrix).
bool kt_PrincipalAxes(const double m[9], double e1, double e2, double e3, double rows[9]);

/// Eigenvalues of the symmetric matrix m (row-major) in decreasing order, and
/// in rmat the rotation whose rows are the matching unit eigenvectors
/// (right-handed). A matrix whose off-diagonal entries are all below 1e-6 in
/// magnitude is read as diagonal. Equal eigenvalues leave their axes as any
/// orthonormal pair; all three equal give the identity. False, with zero
/// eigenvalues and the identity, for a non-finite matrix.
bool make_rmat(const double m[9], double eigenvalues[3], double rmat[9]);

} // namespace KTShape
