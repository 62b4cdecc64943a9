/*
 * Looks up properties by key in the version sections of libraries and compares them with the pairs
 * that readelf finds there. A section is a run of NUL-ended texts, key and value in turn, and
 * GetResourceProperty copies the value of the wanted key into the caller's buffer. A missing key,
 * a value that does not fit or a missing argument throws ResourceError, while an empty value is a
 * normal result.
 */
#include "Platform/Universe/Foundation/VersionResource.h"

#include "VersionFixtures.h"
#include "tests/TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using fixtures::Pairs;
using fixtures::PairsFromReadelf;

namespace {

std::string Property(const std::string& path, const std::string& key, unsigned valueSize = 2048) {
  // The buffer starts full of 'x', so a result of the right length shows that the call wrote the
  // closing NUL itself.
  std::string value(valueSize, 'x');
  GetResourceProperty(path.c_str(), key.c_str(), static_cast<unsigned>(key.size()), &value[0], valueSize);
  return value.c_str();
}

}  // namespace

TEST(VersionResource, ReadsEveryPropertyReadelfFinds) {
  // Files of both classes in both byte orders, packed by Python.
  test_support::ScratchFolder folder;
  std::string command = std::string(VYR_PYTHON) +
                        " '" VYR_SOURCE_DIR "/tests/Platform/Universe/Foundation/fixtures/make_elf.py' '" +
                        (folder / "") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);

  const std::string files[] = {VERSION_FIXTURE_FULL,  VERSION_FIXTURE_UNCLOSED, VERSION_FIXTURE_HOST,
                               folder / "elf32le.so", folder / "elf32be.so",    folder / "elf64le.so",
                               folder / "elf64be.so"};
  for (const std::string& file : files) {
    Pairs pairs = PairsFromReadelf(file);
    // PairsFromReadelf gives an empty list when readelf fails, and the loop below would then pass
    // without checking anything.
    ASSERT_GE(pairs.size(), 2u) << file;
    for (const auto& pair : pairs) EXPECT_EQ(Property(file, pair.first), pair.second) << file << ": " << pair.first;
  }
}

TEST(VersionResource, HostsCarryTheirSixteenProperties) {
  Pairs pairs = PairsFromReadelf(VERSION_FIXTURE_HOST);
  // Must stop the test on a mismatch, since the lines below index up to pairs[15].
  ASSERT_EQ(pairs.size(), 16u);
  EXPECT_EQ(pairs.front().first, "Version");
  EXPECT_EQ(pairs[13], Pairs::value_type("EvaluatorRange", "6-6"));
  EXPECT_EQ(pairs[14], Pairs::value_type("ContextRange", "17-17"));
  EXPECT_EQ(pairs[15], Pairs::value_type("ModuleName", "HostApplication"));
  EXPECT_EQ(pairs[4].first, "FileVersion");
}

TEST(VersionResource, KeysMatchWholeAndExactly) {
  EXPECT_EQ(Property(VERSION_FIXTURE_FULL, "ModuleName"), "libFixture.so");
  // A key that is present with an empty value gives "", unlike an absent key, which throws.
  EXPECT_EQ(Property(VERSION_FIXTURE_FULL, "SpecialBuild"), "");
  // The first three are near misses of "ModuleName": a prefix, a longer key and another case.
  for (const char* absent : {"Module", "ModuleNameX", "modulename", "Absent"})
    EXPECT_THROW(Property(VERSION_FIXTURE_FULL, absent), ResourceError) << absent;
  // Without a closing empty key the walk runs into the end of the section.
  EXPECT_EQ(Property(VERSION_FIXTURE_UNCLOSED, "ModuleName"), "libUnclosed.so");
  EXPECT_THROW(Property(VERSION_FIXTURE_UNCLOSED, "Absent"), ResourceError);
}

TEST(VersionResource, ValueMustBeShorterThanTheBuffer) {
  // "Comments" holds fifteen bytes.
  EXPECT_EQ(Property(VERSION_FIXTURE_FULL, "Comments", 16), "fifteen bytes!!");
  // Fifteen bytes need a sixteenth for the NUL; one less throws and does not cut the value short.
  EXPECT_THROW(Property(VERSION_FIXTURE_FULL, "Comments", 15), ResourceError);
  // An empty value needs room for its NUL alone, so a single byte is enough.
  EXPECT_EQ(Property(VERSION_FIXTURE_FULL, "SpecialBuild", 1), "");
}

TEST(VersionResource, RefusesMissingArguments) {
  char value[16];
  EXPECT_THROW(GetResourceProperty(nullptr, "Version", 7, value, sizeof value), ResourceError);
  EXPECT_THROW(GetResourceProperty(VERSION_FIXTURE_FULL, nullptr, 7, value, sizeof value), ResourceError);
  EXPECT_THROW(GetResourceProperty(VERSION_FIXTURE_FULL, "Version", 7, nullptr, 16), ResourceError);
  EXPECT_THROW(GetResourceProperty(VERSION_FIXTURE_FULL, "Version", 7, value, 0), ResourceError);
  // A file that cannot be opened throws the same type as a missing argument, so callers have one
  // exception to catch.
  EXPECT_THROW(GetResourceProperty("/nonexistent/libNone.so", "Version", 7, value, sizeof value), ResourceError);
}
