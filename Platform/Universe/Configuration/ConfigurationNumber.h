// ConfigurationNumber: one unsigned 32-bit tunable kept in the settings file, named by a
// configuration type and three name parts (see ConfigurationImplementation). It loads its
// stored value once, on construction, keeping the default when there is none, and writes
// the value back on Set. The owner reads the value directly.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Configuration/ConfigurationImplementation.h"

class ConfigurationNumber {
public:
  class WriteError {};

  ConfigurationNumber(ConfigurationType type, const char* part1, const char* part2, const char* part3,
                      uint32_t defaultValue);
  virtual ~ConfigurationNumber() = default;

  // A missing or invalid stored value leaves the value as it was.
  void Load();
  // WriteError when the settings file refuses the write; the old value then stays.
  void Set(uint32_t newValue);

  ConfigurationType type;
  Stringy part1;
  Stringy part2;
  Stringy part3;
  uint32_t value;
};
