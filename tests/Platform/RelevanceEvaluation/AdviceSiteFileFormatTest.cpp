// Stored intervals against Python's struct.pack("<q", n), both ways.
#include "Platform/RelevanceEvaluation/AdviceSiteFileFormat.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "tests/TestSupport/HexText.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

using AdviceSiteFileFormatTest = test_support::ScratchFolderTest;

// The fixed seed makes each call give the same 26 values: six chosen ones, among them both ends of
// the range, and twenty 64-bit draws whose cast to signed lets them be negative.
std::vector<int64_t> Intervals() {
  std::vector<int64_t> values = {1000000, -1, 0, INT64_MIN, INT64_MAX, 86400000000LL};
  std::mt19937_64 random(20040214);
  for (int i = 0; i < 20; ++i) values.push_back(static_cast<int64_t>(random()));
  return values;
}

// Each value is followed by a comma, the last one too, which Python accepts: 1 and -1 give
// "[1,-1,]".
std::string PythonList(const std::vector<int64_t>& values) {
  std::string list;
  for (int64_t v : values) list += std::to_string(v) + ",";
  return "[" + list + "]";
}

TEST_F(AdviceSiteFileFormatTest, OneSecondIsItsMicrosecondsLeastSignificantByteFirst) {
  FileLocation file(Path("one").c_str());
  {
    // The inner block ends the writer and its path before the file is read back below.
    FileWritingPath path(file, FileWritingPath::OpenNewFile());
    FileWriter writer(path, 0);
    writer << TimeInterval::Second();
  }
  // 1000000 is 0x0F4240, so the low bytes 40 42 0f come first and five zero bytes fill up the
  // eight.
  EXPECT_EQ(test_support::Hex(test_support::ReadWholeFile(Path("one"))), "40420f0000000000");
}

TEST_F(AdviceSiteFileFormatTest, WritesWhatPythonPacks) {
  const std::vector<int64_t> values = Intervals();
  FileLocation file(Path("written").c_str());
  {
    FileWritingPath path(file, FileWritingPath::OpenNewFile());
    FileWriter writer(path, 0);
    for (int64_t v : values) writer << TimeInterval(v);
  }
  std::string packed = peer_process::RunPython("import struct\nprint(b''.join(struct.pack('<q', n) for n in " +
                                               PythonList(values) + ").hex())\n");
  // Python's print ends its line with a newline, so the same is added to the hex text of the file.
  EXPECT_EQ(test_support::Hex(test_support::ReadWholeFile(Path("written"))) + "\n", packed);
}

TEST_F(AdviceSiteFileFormatTest, ReadsWhatPythonPacks) {
  const std::vector<int64_t> values = Intervals();
  peer_process::RunPython("import struct\nopen('" + Path("packed") +
                          "', 'wb').write(b''.join(struct.pack('<q', n) for n in " + PythonList(values) + "))\n");
  FileReadingPath path(FileLocation(Path("packed").c_str()));
  FileReader reader(path, 0);
  for (int64_t v : values) {
    TimeInterval read;
    reader >> read;
    EXPECT_EQ(read.Microseconds(), v);
  }
  // The 26 values use up the file's 208 bytes, so one more read must throw instead of giving a
  // value.
  TimeInterval past;
  EXPECT_THROW(reader >> past, EndOfFileError);
}

}  // namespace
