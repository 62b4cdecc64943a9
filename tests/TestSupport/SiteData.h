// Site folders with site data files, written by write_site_data.py beside this header in
// the stored byte format, so the registry under test does not write its own input.
// Each line: folder|type|url|order|created|gathered|option|user|publisher|version
// [|identification[|format version[|length[|entries]]]], the folder given in full
// (entries: see the script).
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TestSupport/PeerProcess.h"

namespace test_support {

inline void WriteSiteFolders(const std::vector<std::string>& lines) {
  std::string input;
  for (const std::string& line : lines) input += line + "\n";
  peer_process::TemporaryFile listing(input);
  ASSERT_FALSE(listing.Path().empty());
  ASSERT_EQ(peer_process::RunCaptureWithStatus(std::string(VYR_PYTHON) + " " + VYR_SOURCE_DIR +
                                               "/tests/TestSupport/write_site_data.py " + listing.Path())
                .status,
            0);
}

}  // namespace test_support
