#include "VYRClient/ActionSite.h"
