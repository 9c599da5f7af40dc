#include "platform/system/GaussianVolume.h"
