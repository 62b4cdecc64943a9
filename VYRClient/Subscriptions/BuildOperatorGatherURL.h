// BuildOperatorGatherURL: an operator site's gather URL, made from the action site's:
// its final "/actionsite" (any case) becomes "/opsite" and the operator's number.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/URLs/URL.h"

// The action site's gather URL does not end with "/actionsite".
VYR_EXCEPTION_CLASS(BadActionsiteURL);

// The text, fragment included, less its last "actionsite", then "opsite" and the number.
URL BuildOperatorGatherURL(const URL& actionGatherURL, unsigned long number);

// "opsite" and the number in decimal: an operator site's folder name and URL ending.
Stringy OperatorSiteName(unsigned long number);
