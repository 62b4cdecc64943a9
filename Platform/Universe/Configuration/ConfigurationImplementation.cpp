/*
 * Turns a configuration type and three name parts into a key path and value name, then reads or
 * writes there under HKEY_LOCAL_MACHINE through the registry functions. Every read and write asks
 * Place first and gives up if the type names no place. Reads return nothing and leave the output
 * alone on failure, so callers put their default in it beforehand, while writes report success as
 * a bool. Integers of types 2 and 3 are read as text and checked before they are converted.
 */
#include "Platform/Universe/Configuration/ConfigurationImplementation.h"

#include <vector>

#include "Platform/Universe/Basics/AsciiNumeral.h"
#include "Platform/Universe/Configuration/RegistryEmulation.h"

namespace {
const char cVantirKey[] = "Software\\Vantir\\";
}  // namespace

ConfigurationImplementation& ConfigurationImplementation::The() {
  static ConfigurationImplementation implementation;
  return implementation;
}

bool ConfigurationImplementation::Place(ConfigurationType type, const char* part1, const char* part2, const char* part3,
                                        std::string& keyPath, std::string& valueName) {
  switch (type) {
    case cCompanyKeyType:
    case cCompanyKeyOtherType:
      // Parts "A", "B" and "C" give the key path "Software\Vantir\A\B" and the value name "C".
      keyPath = std::string(cVantirKey) + part1 + "\\" + part2;
      valueName = part3;
      return true;
    case cClientSettingType:
    case cDoubleUnderscoreClientSettingType:
      // Here all three parts go into the last path component, and the value name is fixed: "A",
      // "B", "C" end the path in "_A_B_C" for type 2 and "__A_B_C" for type 3.
      keyPath = std::string(cClientSettingsKeyPath) + (type == cDoubleUnderscoreClientSettingType ? "__" : "_") +
                part1 + "_" + part2 + "_" + part3;
      valueName = "value";
      return true;
    default:
      return false;
  }
}

void ConfigurationImplementation::ReadString(ConfigurationType type, const char* part1, const char* part2,
                                             const char* part3, Stringy& out) {
  std::string keyPath, valueName;
  if (!Place(type, part1, part2, part3, keyPath, valueName)) return;
  unsigned long size = 0;
  // This first call passes no buffer and is made for the size; the second fills a buffer of that
  // size. The output is assigned only once both have succeeded.
  if (!GetRegString(HKEY_LOCAL_MACHINE, keyPath.c_str(), valueName.c_str(), nullptr, &size)) return;
  std::vector<char> text(size);
  if (!GetRegString(HKEY_LOCAL_MACHINE, keyPath.c_str(), valueName.c_str(), text.data(), &size)) return;
  out = text.data();
}

bool ConfigurationImplementation::WriteString(ConfigurationType type, const char* part1, const char* part2,
                                              const char* part3, const char* text) {
  std::string keyPath, valueName;
  if (!Place(type, part1, part2, part3, keyPath, valueName)) return false;
  return SetRegString(HKEY_LOCAL_MACHINE, keyPath.c_str(), valueName.c_str(), text);
}

void ConfigurationImplementation::ReadInteger(ConfigurationType type, const char* part1, const char* part2,
                                              const char* part3, uint32_t& out) {
  std::string keyPath, valueName;
  if (!Place(type, part1, part2, part3, keyPath, valueName)) return;
  if (type == cCompanyKeyType || type == cCompanyKeyOtherType) {
    GetRegUint32(HKEY_LOCAL_MACHINE, keyPath.c_str(), valueName.c_str(), &out);
    return;
  }
  // Only types 2 and 3 get here; types 0 and 1 have had the output filled directly by
  // GetRegUint32.
  Stringy text;
  ReadString(type, part1, part2, part3, text);
  // Validated as atoi reads it, but read in the full unsigned range the value holds.
  if (IsValidNumberString(text.GetText())) out = DecimalTextToUint32(text.GetText());
}

bool ConfigurationImplementation::WriteInteger(ConfigurationType type, const char* part1, const char* part2,
                                               const char* part3, uint32_t value) {
  std::string keyPath, valueName;
  if (!Place(type, part1, part2, part3, keyPath, valueName)) return false;
  // Every type holds the decimal text; the client-setting types are read back as text.
  return SetRegUint32(HKEY_LOCAL_MACHINE, keyPath.c_str(), valueName.c_str(), value);
}

int32_t ConfigurationImplementation::AtoI(const char* text) {
  return static_cast<int32_t>(ReadDecimalNumeral(text, DecimalPolicy::atoi).Value());
}

bool ConfigurationImplementation::IsValidNumberString(const char* text) {
  if (!text || !*text) return false;
  int32_t value = AtoI(text);
  // A zero from AtoI is ambiguous, since both "0" and "abc" give it, so the text itself decides
  // below. "-5" is refused here, and "4294967295" passes because it saturates to 2147483647, which
  // is still positive.
  if (value != 0) return value > 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  return *p == '0';
}
