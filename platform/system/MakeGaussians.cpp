#include "platform/system/MakeGaussians.h"
