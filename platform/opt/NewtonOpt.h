// Newton minimiser of functions with a Hessian.
#pragma once
