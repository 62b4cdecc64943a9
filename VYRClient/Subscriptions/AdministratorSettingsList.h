// AdministratorSettingsList: the names of the administrators the settings list, read
// once at construction: every setting below the settings root's "Administrators" key
// that has a value.
#pragma once

#include "ExtensibleArray.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Basics/Stringy.h"

// An administrator asked for at or past the end of the list.
VYR_EXCEPTION_CLASS(BadAdministratorIndex);

// Calls `take` with the name of every administrator setting that has a value.
void ForEachAdministratorSetting(void (*take)(const char* name, void* to), void* to);

// Appends the name of every administrator setting that has a value.
template <unsigned N>
void FillAdministratorArray(ExtensibleArray<Stringy, N>& administrators) {
  ForEachAdministratorSetting(
      [](const char* name, void* to) { static_cast<ExtensibleArray<Stringy, N>*>(to)->Allocate(name); },
      &administrators);
}

class AdministratorSettingsList {
public:
  static constexpr unsigned long cInlineAdministrators = 2;
  static constexpr const char* cAdministratorsKey = "Administrators\\";

  AdministratorSettingsList();

  unsigned long GetAdministratorCount() const;
  // BadAdministratorIndex at or past the count.
  const Stringy& GetAdministrator(unsigned long index) const;
  // Compared exactly.
  bool FindAdministrator(const Stringy& name) const;

private:
  ExtensibleArray<Stringy, cInlineAdministrators> administrators;
};
