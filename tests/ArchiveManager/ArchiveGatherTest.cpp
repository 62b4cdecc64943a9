// An archive that ArchiveWriter writes is a full-site archive: a gather's unpacker
// (ExtractFiles) stages every file of it, against a list whose digests sha1sum computes,
// and the staged files are their sources, byte for byte (cmp).
#include <sys/stat.h>
#include <utime.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveManager/ArchiveFiles.h"
#include "Platform/Gather/Gather.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

using peer_process::RunCaptureWithStatus;
using peer_process::RunPeerOnBytes;
using peer_process::ShellQuote;

// The archive's records and the list's items are both given this time, so the two descriptions of
// a file agree.
constexpr int64_t cSeconds = 1700000000;

// The sha1sum tool prints the 40 hex digits first and then a file name, which substr cuts off.
// Each pair of digits becomes one byte, "a9" giving 0xa9, so the digest has 20 bytes.
OpenSSLHashValue DigestOf(const std::string& bytes) {
  const std::string hex = RunPeerOnBytes("sha1sum", bytes).substr(0, 40);
  std::string digest;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) digest += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return OpenSSLHashValue(ConstData(digest.data(), digest.size()));
}

class ArchiveGatherTest : public test_support::ContentStoreTest {};

TEST_F(ArchiveGatherTest, AWrittenArchiveIsStagedByTheGathersUnpacker) {
  Site* site = MakeSite("archived");
  ASSERT_NE(site, nullptr);
  std::string binary;
  // The product wraps at 32 bits and the shift keeps its top byte: 0 for i = 0, then 0x9e, then
  // 0x3c. The data thus has zero bytes and values above 127.
  for (unsigned i = 0; i < 200000; ++i) binary += static_cast<char>((i * 2654435761u) >> 24);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"one.txt", "one\n"}, {"empty.txt", ""}, {"binary.bin", binary}};
  const std::string sources = root + "/sources";
  ASSERT_EQ(mkdir(sources.c_str(), 0777), 0);
  STDFileList list;
  // The algorithm has to match the digests that DigestOf supplies.
  list.SetHashAlgorithm(cHashSHA1);
  const std::string archive = root + "/archive.dat";
  {
    // The block ends the lives of the writer and the staged file before the gather opens the
    // archive.
    StagedFile staged(FileLocation(archive.c_str()));
    ArchiveWriter writer(staged.Path());
    for (const auto& [name, bytes] : files) {
      const std::string path = sources + "/" + name;
      ASSERT_TRUE(test_support::WriteWholeFile(path, bytes));
      writer.AddFile(FileLocation(path.c_str()), name.c_str(), Instant(cSeconds * 1000000));
      // The items share one URL, so it is the name that tells them apart and ties each to its
      // record in the archive.
      list.AddItem(STDFileItem(URL(ConstData("http://127.0.0.1/archived/x")), ConstData(name.c_str()),
                               Instant(cSeconds * 1000000), bytes.size(), DigestOf(bytes)));
    }
    writer.End();
    staged.Commit();
  }
  Gather gather(AdviceList::TheAdviceList(), *site);
  // The unpacker takes the committed archive and the list, and what it accepts appears in the
  // site's gather folder under the listed names.
  gather.ExtractFiles(FileLocation(archive.c_str()), list);
  for (const auto& [name, bytes] : files) {
    const std::string staged = std::string(site->gatherFolder.FullPathName()) + "/" + name;
    // Both paths are quoted for the shell. Comparing with the source catches a staged file that
    // exists but has the wrong bytes.
    EXPECT_EQ(RunCaptureWithStatus("cmp " + ShellQuote(sources + "/" + name) + " " + ShellQuote(staged)).status, 0)
        << name;
  }
}

}  // namespace
