// ControlCommand: one server command as the UDP listener hands it to the service loop.
// The type names what to do (1 to 12; others are taken and ignored), arg1 carries a site
// version (an action id for DownloadPing) and arg2 the CRC-32 of a site's gather URL
// text. All zero means no command. A plain value.
#pragma once

#include <cstdint>

struct ControlCommand {
  // The command types the service loop acts on.
  enum : uint32_t {
    cGather = 1,
    cGatherAction = 2,
    cRefresh = 3,
    cForceRefresh = 4,
    cQuickForceRefresh = 5,
    cGatherNow = 6,
    cRegister = 7,
    cDownloadPing = 8,
    cGatherHash = 9,
    cForceRefreshHash = 10,
    cQuickForceRefreshHash = 11,
    cResendReport = 12,
  };
  static constexpr uint32_t cFirstType = cGather;
  static constexpr uint32_t cLastType = cResendReport;

  uint32_t type = 0;
  uint32_t arg1 = 0;
  uint32_t arg2 = 0;

  bool IsKnownType() const { return type >= cFirstType && type <= cLastType; }
};
