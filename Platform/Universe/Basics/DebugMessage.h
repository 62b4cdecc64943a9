// The hook that places detecting an internal inconsistency call. Nothing is shown or
// logged: it only marks the spot.
#pragma once

inline void ShowDebugMessage(const unsigned char*, unsigned char) {}
inline void TraceDebugMessage(const unsigned char*, unsigned char) {}
