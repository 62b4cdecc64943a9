#include "VYRClient/ClientMain.h"
