// Writes a value through its Buffer text operator and returns the text.
#pragma once

#include <string>

#include "Platform/Universe/Basics/Buffer.h"

template <class T>
std::string TextOf(const T& value) {
  unsigned char bytes[128];
  Buffer out(bytes, sizeof bytes);
  out << value;
  return MakeString(out.Written());
}
