// HostSelectorEntry: one relay candidate with its address, port, priority and weight,
// and the bounds of its hop distance the probing has found. A plain value, copied whole.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Platform/Universe/IP/IPAddress.h"
#include "Platform/Universe/Time/Instant.h"

struct HostSelectorEntry {
  static constexpr uint8_t cUnknownDistance = 255;  // as the maximum: not measured yet
  static constexpr uint8_t cUnreachable = 255;      // as the minimum: reported unreachable
  static constexpr unsigned cGatewayCount = 10;     // time-to-live values 1 to 10

  std::string name;  // the SRV target; empty for a numeric host
  Instant expiration = Instant::Never();
  IPAddress address;
  uint16_t port = 0;
  int priority = 0;  // lower is preferred
  uint16_t weight = 0;
  uint8_t minimumDistance = 0;
  uint8_t maximumDistance = cUnknownDistance;
  // Set when handed out: the candidates of its distance group then, itself included,
  // and their total weight.
  int groupSize = 0;
  int groupWeight = 0;
  // gateways[k-1]: the router that reported the time exceeded for time-to-live k.
  std::array<IPAddress, cGatewayCount> gateways{};
};
