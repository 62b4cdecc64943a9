/*
 * Keeps a number in step with its stored setting through the shared ConfigurationImplementation.
 * The constructor must store the default before it calls Load, because a failed read leaves value
 * untouched, and Set assigns value only after the write succeeds.
 */
#include "Platform/Universe/Configuration/ConfigurationNumber.h"

ConfigurationNumber::ConfigurationNumber(ConfigurationType type, const char* part1, const char* part2,
                                         const char* part3, uint32_t defaultValue)
    : type(type), part1(part1), part2(part2), part3(part3), value(defaultValue) {
  Load();
}

void ConfigurationNumber::Load() {
  ConfigurationImplementation::The().ReadInteger(type, part1.GetText(), part2.GetText(), part3.GetText(), value);
}

void ConfigurationNumber::Set(uint32_t newValue) {
  if (!ConfigurationImplementation::The().WriteInteger(type, part1.GetText(), part2.GetText(), part3.GetText(),
                                                       newValue))
    throw WriteError();
  value = newValue;
}
