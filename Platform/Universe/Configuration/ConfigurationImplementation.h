// ConfigurationImplementation: the process-wide mapping from a configuration type and three
// name parts to a place in the settings file (key path and value name), with typed reads
// and writes there. Type 2, the one every user passes, is the client setting
// "_" + part 1 + "_" + part 2 + "_" + part 3; type 3 is the same with two leading
// underscores; types 0 and 1 are "Software\Vantir\" + part 1 + "\" + part 2, value part 3.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Universe/Basics/Stringy.h"

using ConfigurationType = uint32_t;

// The configuration types; any other number names no place.
enum : ConfigurationType {
  cCompanyKeyType = 0,                     // "Software\Vantir\" + part 1 + "\" + part 2, value part 3
  cCompanyKeyOtherType = 1,                // the same place as type 0
  cClientSettingType = 2,                  // the client setting "_" + the parts joined by "_"; what every user passes
  cDoubleUnderscoreClientSettingType = 3,  // as type 2, with "__" before part 1
};

// The key path below which each client setting is a section of its own.
constexpr const char* cClientSettingsKeyPath = "Software\\Vantir\\MarvenClient\\Settings\\Client\\";

class ConfigurationImplementation {
public:
  static ConfigurationImplementation& The();
  virtual ~ConfigurationImplementation() = default;

  // Leaves `out` unchanged when the value is missing or the type is none of the above.
  void ReadString(ConfigurationType type, const char* part1, const char* part2, const char* part3, Stringy& out);
  bool WriteString(ConfigurationType type, const char* part1, const char* part2, const char* part3, const char* text);
  // Types 2 and 3 take only a text IsValidNumberString accepts, read up to 4294967295.
  void ReadInteger(ConfigurationType type, const char* part1, const char* part2, const char* part3, uint32_t& out);
  bool WriteInteger(ConfigurationType type, const char* part1, const char* part2, const char* part3, uint32_t value);

  // Not empty, and atoi positive, or zero written as a leading "0" after blanks, tabs,
  // CR and LF.
  static bool IsValidNumberString(const char* text);
  // atoi as a 32-bit system computes it: the value saturates at the int limits.
  static int32_t AtoI(const char* text);

  // The key path and value name of a type's place; false for a type that names none.
  static bool Place(ConfigurationType type, const char* part1, const char* part2, const char* part3,
                    std::string& keyPath, std::string& valueName);
};
