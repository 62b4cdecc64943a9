// The shared receivers that drop their streams.
#include "Platform/Universe/Receivers/DataReceiver.h"
#include "Platform/Universe/Receivers/LineReceiver.h"

DataReceiver DataReceiver::ignore;
LineReceiver LineReceiver::ignore;
