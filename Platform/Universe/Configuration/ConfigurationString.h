// ConfigurationString: one text tunable kept in the settings file, named by a
// configuration type and three name parts (see ConfigurationImplementation). It loads its
// stored value once, on construction, keeping the default when there is none, and writes
// the value back on Set. The owner reads the value directly.
#pragma once

#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Configuration/ConfigurationImplementation.h"

class ConfigurationString {
public:
  class WriteError {};

  ConfigurationString(ConfigurationType type, const char* part1, const char* part2, const char* part3,
                      const char* defaultValue);
  virtual ~ConfigurationString() = default;

  void Load();
  // WriteError when the settings file refuses the write; the old value then stays.
  void Set(const char* newValue);

  ConfigurationType type;
  Stringy part1;
  Stringy part2;
  Stringy part3;
  Stringy value;
};
