#include "ktshape/analysis.h"
