#include "ktshape/querygrid.h"
