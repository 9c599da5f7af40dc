#include "platform/opt/NewtonOpt.h"
