#include "Platform/Gather/Gather.h"
