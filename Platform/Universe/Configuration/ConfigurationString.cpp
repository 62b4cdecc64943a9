/*
 * Keeps a text in step with its stored setting through the shared ConfigurationImplementation.
 * Load passes value itself as the output, so the default has to be in place first, and Set
 * replaces it only after a successful write.
 */
#include "Platform/Universe/Configuration/ConfigurationString.h"

ConfigurationString::ConfigurationString(ConfigurationType type, const char* part1, const char* part2,
                                         const char* part3, const char* defaultValue)
    : type(type), part1(part1), part2(part2), part3(part3), value(defaultValue) {
  Load();
}

void ConfigurationString::Load() {
  ConfigurationImplementation::The().ReadString(type, part1.GetText(), part2.GetText(), part3.GetText(), value);
}

void ConfigurationString::Set(const char* newValue) {
  if (!ConfigurationImplementation::The().WriteString(type, part1.GetText(), part2.GetText(), part3.GetText(),
                                                      newValue))
    throw WriteError();
  value = newValue;
}
