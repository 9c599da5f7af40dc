#include "ktshape/hermite.h"
