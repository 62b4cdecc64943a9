#include "VYRClient/ActionShellCommand.h"
