// Helpers shared by the version-property tests: the table readelf finds in a file's
// version section.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/TestSupport/PeerProcess.h"

namespace fixtures {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The key and value pairs of the file's version section as readelf dumps it: readelf
// lists each non-empty text with its offset, so the bytes between are NULs.
inline Pairs PairsFromReadelf(const std::string& path) {
  std::istringstream dump(peer_process::RunCapture("readelf -p VersionStringResource '" + path + "' 2>/dev/null"));
  std::string section, line;
  while (std::getline(dump, line)) {
    size_t open = line.find('['), close = line.find(']');
    if (open == std::string::npos || close == std::string::npos || close + 3 > line.size()) continue;
    size_t offset = std::stoul(line.substr(open + 1, close - open - 1), nullptr, 16);
    std::string text = line.substr(close + 3);
    if (section.size() < offset + text.size() + 1) section.resize(offset + text.size() + 1, '\0');
    section.replace(offset, text.size(), text);
  }
  Pairs pairs;
  size_t at = 0;
  while (at < section.size() && section[at] != '\0') {
    std::string key = section.c_str() + at;
    at += key.size() + 1;
    std::string value = at < section.size() ? section.c_str() + at : "";
    at += value.size() + 1;
    pairs.emplace_back(key, value);
  }
  return pairs;
}

}  // namespace fixtures
