#include "platform/system/GaussianGrid.h"
