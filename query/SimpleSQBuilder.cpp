#include "ktshape/builders.h"
