#include "platform/opt/Optimizer.h"

namespace KTOpt {

// Out-of-line destructors anchor the classes' virtual tables in the library.
KTOptimizer1::~KTOptimizer1() = default;

double KTOptimizer1::operator()(KTFunc1& f, const double* x0, double* x) { return (*this)(f, nullptr, x0, x); }

KTLineMinimize::~KTLineMinimize() = default;

bool KTLineMinimize::SetMaxStep(unsigned, double*) { return false; }

} // namespace KTOpt
