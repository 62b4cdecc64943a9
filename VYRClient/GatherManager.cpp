#include "VYRClient/GatherManager.h"
