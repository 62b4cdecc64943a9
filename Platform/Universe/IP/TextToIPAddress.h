// The reader of dotted-quad address texts ("198.18.3.1").
#pragma once

#include "ConstData.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/IP/IPAddress.h"

// A text that is not four decimal octets joined by ".".
VYR_EXCEPTION_CLASS(NotAnIPAddress);

constexpr unsigned cMaxIPAddressText = 15;  // bytes: "255.255.255.255"

// Four parts of decimal digits only, each below 256, joined by "."; anything else
// (a longer text, an empty part, a sign or blank, a fifth part) throws NotAnIPAddress.
IPAddress TextToIPAddress(ConstData text);
