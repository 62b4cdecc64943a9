// The fixture of the agent-core tests that run in the test process: a settings file of
// its own (SettingsFileFixture), a storage root in the scratch folder, and every
// process-wide agent object put back as at start-up before and after each test. Settings
// are written as text: the agent values of the GlobalOptions section and client settings.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Universe/Configuration/StoragePath.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Process/ITListener.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Settings/OptionsManager.h"
#include "tests/Platform/Universe/Configuration/SettingsFileFixture.h"

namespace client_test {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A client setting: its name, value and effective date (left out when empty).
struct ClientSetting {
  std::string name;
  std::string value;
  std::string date;
};

// The settings file's text for agent values and client settings.
inline std::string SettingsText(const Pairs& global, const std::vector<ClientSetting>& client = {}) {
  std::string text;
  if (!global.empty()) {
    text += "[Software\\Vantir\\MarvenClient\\GlobalOptions]\n";
    for (const auto& [name, value] : global) text += name + " = " + value + "\n";
  }
  for (const ClientSetting& setting : client) {
    text += "[Software\\Vantir\\MarvenClient\\Settings\\Client\\" + setting.name + "]\n";
    if (!setting.value.empty()) text += "value = " + setting.value + "\n";
    if (!setting.date.empty()) text += "effective date = " + setting.date + "\n";
  }
  return text;
}

// The settings text of the real agent program on a root (its root options), listening on
// the port, with its debug trace in `trace` at the detail.
inline std::string AgentSettingsText(Pairs rootOptions, uint16_t port, const std::string& trace,
                                     const std::string& detail = "10") {
  rootOptions.push_back({"ListenPort", std::to_string(port)});
  return SettingsText(rootOptions, {{"_VYRClient_EMsg_Detail", detail, ""}, {"_VYRClient_EMsg_File", trace, ""}});
}

inline void ResetAgentState() {
  ITListener::ResetForTests();
  ControlManager::ResetForTests();
  OptionsManager::ResetForTests();
  Log::ResetForTests();
  StoragePath::ResetForTests();
}

class ClientFixture : public SettingsFileFixture {
protected:
  // Before any member of a derived fixture can build an agent object that reads it.
  ClientFixture() { setenv(cConfigPathVariable, path.c_str(), 1); }

  void SetUp() override {
    SettingsFileFixture::SetUp();
    ASSERT_EQ(mkdir(storage.c_str(), 0777), 0);
    WriteSettings("");
    ResetAgentState();
    StoragePath::SetStorageLocation(FileLocation(storage.c_str()));
  }
  void TearDown() override {
    ResetAgentState();
    WriteSettings("");
    EMsg::SetLogDetail();
    SettingsFileFixture::TearDown();
  }

  // Writes the settings and turns the debug trace on into `trace` at level 10.
  void WriteSettingsWithTrace(const Pairs& global, std::vector<ClientSetting> client = {}) {
    client.push_back({"_VYRClient_EMsg_Detail", "10", ""});
    client.push_back({"_VYRClient_EMsg_File", trace, ""});
    WriteSettings(SettingsText(global, client));
    EMsg::SetLogDetail();
  }

  const std::string storage = scratch / "root";
  const std::string trace = scratch / "trace.log";
};

}  // namespace client_test
