// The archive files against Python: archives written here are read by archive_judge.py
// (zlib, email.utils, hashlib), archives read here are made by the gather tests'
// make_archive.py, and unpacked files are compared with their sources by cmp.
#include "ArchiveManager/ArchiveFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "tests/TestSupport/SpawnedChild.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/ClientFixture.h"

namespace {

namespace fs = std::filesystem;

// The judge script recomputes what the C++ code wrote, so an error shared by writer and reader in
// this code base still shows up.
const std::string cJudge = std::string(VYR_SOURCE_DIR) + "/tests/ArchiveManager/archive_judge.py";
const std::string cMakeArchive = std::string(VYR_SOURCE_DIR) + "/tests/Platform/Gather/make_archive.py";

// The interpreter goes in front of the script and its arguments. A nonzero exit is a non-fatal
// failure that prints the child's output, and the lines are returned even then, so callers check
// their count or content. A final newline adds no empty line at the end.
std::vector<std::string> RunPython(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), VYR_PYTHON);
  test_support::SpawnedChild child(arguments, false);
  std::string all;
  EXPECT_EQ(child.Finish(all), 0) << all;
  std::vector<std::string> lines;
  std::istringstream in(all);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The at(0) throws when the judge printed nothing, so a missing digest stops the test instead of
// being compared as an empty string.
std::string Sha1(const std::string& path) { return RunPython({cJudge, "sha1", path}).at(0); }

class ArchiveFilesTest : public client_test::ClientFixture {
protected:
  // The modification time is set explicitly because WriteArchive copies it into the record, where
  // the tests expect an exact number of seconds.
  std::string Put(const std::string& name, const std::string& bytes, time_t modified = 1700000000) {
    const std::string path = scratch / name;
    EXPECT_TRUE(test_support::WriteWholeFile(path, bytes));
    utimbuf times{modified, modified};
    utime(path.c_str(), &times);
    return path;
  }
  // Writes the files, each under its own name, as one archive.
  void WriteArchive(const std::vector<std::string>& files) {
    // The writer fills the staged path, and End must come before Commit so that the file put in
    // place already has its end record.
    StagedFile staged(FileLocation(archive.c_str()));
    ArchiveWriter writer(staged.Path());
    for (const std::string& file : files) {
      struct stat status {};
      // A failed ASSERT leaves this helper before End and Commit, but not the calling test, which
      // goes on.
      ASSERT_EQ(stat(file.c_str(), &status), 0);
      // Instant takes microseconds, so 1700000000 seconds become 1700000000000000. The int64_t
      // makes the product 64 bits wide whatever time_t is. The record gets the bare file name,
      // without the folder.
      writer.AddFile(FileLocation(file.c_str()), fs::path(file).filename().c_str(),
                     Instant(int64_t{status.st_mtime} * 1000000));
    }
    writer.End();
    staged.Commit();
  }
  // A record archive made by Python from make_archive.py's JSON.
  void MakeArchive(const std::string& json) {
    // The script takes the JSON path first and the archive path second. This lets a test build
    // archives that ArchiveWriter would not produce.
    const std::string spec = scratch / "records.json";
    ASSERT_TRUE(test_support::WriteWholeFile(spec, json));
    RunPython({cMakeArchive, spec, archive});
  }

  // The base fixture is constructed before this member, so scratch can be used in the initializer.
  const std::string archive = scratch / "archive.dat";
};

// With no files the judge still finds a matching CRC and an end. The content it reports is two
// bytes, given in hex.
TEST_F(ArchiveFilesTest, EmptyArchiveIsTheContainerAndTheEndRecord) {
  WriteArchive({});
  EXPECT_EQ(RunPython({cJudge, "records", archive}), (std::vector<std::string>{"crc ok", "end", "content 5f00"}));
}

TEST_F(ArchiveFilesTest, WrittenArchiveReadsBackAsItsSources) {
  std::string binary;
  // The pattern starts with a zero byte, followed by 0xdd and 0xbb (7919 >> 3 is 989, or 0x3dd,
  // cut to its low byte). Code that took the data for a C string would stop at the first byte.
  for (unsigned i = 0; i < 300000; ++i) binary += static_cast<char>((i * 7919u) >> 3);
  // The sources cover a short file, an empty one and a large binary one, each with its own time,
  // so a record that took its neighbour's date or size would be noticed.
  const std::vector<std::string> files = {Put("abcde", "five"), Put("empty.log", "", 1600000000),
                                          Put("binary.bin", binary, 1710000000)};
  WriteArchive(files);

  const std::string out = scratch / "judged";
  fs::create_directory(out);
  const std::vector<std::string> lines = RunPython({cJudge, "records", archive, out});
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "crc ok");
  // After the name come its length plus one, the time in seconds, the size and the digest. For
  // "abcde" the length field is 5 + 1 = 6, and for "empty.log" it is 9 + 1 = 10.
  EXPECT_EQ(lines[1], "record abcde 6 1700000000 4 " + Sha1(files[0]));
  EXPECT_EQ(lines[2], "record empty.log 10 1600000000 0 " + Sha1(files[1]));
  EXPECT_EQ(lines[3], "record binary.bin 11 1710000000 300000 " + Sha1(files[2]));
  EXPECT_EQ(lines[4], "end");

  const std::string unpacked = scratch / "unpacked";
  fs::create_directory(unpacked);
  // The constructor does the whole unpacking, so the temporary object is all that is needed and
  // the files are in place when the statement ends.
  ArchiveReader(FileLocation(archive.c_str()), FileLocation(unpacked.c_str()));
  for (const std::string& file : files) {
    // The exit status of cmp is 0 only for identical files. Its output names the first difference
    // and goes into the failure message.
    test_support::SpawnedChild cmp({"/usr/bin/cmp", file, unpacked + "/" + fs::path(file).filename().string()}, false);
    std::string output;
    EXPECT_EQ(cmp.Finish(output), 0) << file << ": " << output;
  }
}

TEST_F(ArchiveFilesTest, FileOfFourGibibytesLessOneIsRefused) {
  const std::string sparse = scratch / "sparse";
  const int fd = open(sparse.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // The size is 2^32 - 1, which an unsigned 32-bit number can still hold, so the refusal is for
  // this value itself and not for one that wrapped around. Extending the file with ftruncate
  // writes no data, which keeps the test quick.
  const bool sized = ftruncate(fd, off_t{4294967295}) == 0;
  close(fd);
  if (!sized) GTEST_SKIP() << "the file system does not take a sparse file of 4 GiB";
  StagedFile staged(FileLocation(archive.c_str()));
  ArchiveWriter writer(staged.Path());
  // The source exists and can be opened, and its name is short, so the size is what is left to
  // cause the error.
  EXPECT_THROW(writer.AddFile(FileLocation(sparse.c_str()), "sparse", Instant()), ArchiveWriterError);
}

TEST_F(ArchiveFilesTest, NameLongerThanItsLengthByteIsRefused) {
  const std::string file = Put("f", "x");
  StagedFile staged(FileLocation(archive.c_str()));
  ArchiveWriter writer(staged.Path());
  // The length field holds the name's length plus one: 254 + 1 = 255 still fits in a byte, while
  // 255 + 1 = 256 does not. The same source is used for both calls, so only the name can make the
  // second one throw.
  EXPECT_NO_THROW(writer.AddFile(FileLocation(file.c_str()), std::string(254, 'n').c_str(), Instant()));
  EXPECT_THROW(writer.AddFile(FileLocation(file.c_str()), std::string(255, 'n').c_str(), Instant()),
               ArchiveWriterError);
}

TEST_F(ArchiveFilesTest, RecordNamesLeaveNoFolder) {
  // The target lies one level below "out" so that a record escaping with "../x" would land in
  // "out", where the walk below still finds it.
  const std::string unpacked = scratch / "out/in";
  fs::create_directories(unpacked);
  struct Case {
    const char* name;
    bool refused;
    const char* kept;  // the file made in the folder
  };
  // In the refused names ".." is a whole path component, even in the middle as in "dir/../../y".
  // Otherwise the folders are dropped and the last component is kept. The four backslashes are two
  // in the JSON and one in the record's name, so a backslash separates folders just as a slash
  // does.
  const Case cases[] = {
      {"../x", true, nullptr},        {"..", true, nullptr},
      {"dir/../../y", true, nullptr}, {"sub/kept.txt", false, "kept.txt"},
      {"a\\\\b.txt", false, "b.txt"},
  };
  for (const Case& c : cases) {
    // The folder is emptied for each case, or the file kept by an earlier one would turn up in the
    // next walk.
    fs::remove_all(unpacked);
    fs::create_directories(unpacked);
    MakeArchive(std::string("{\"records\": [{\"name\": \"") + c.name +
                "\", \"date\": \"Tue, 05 Mar 2024 13:07:09 +0000\", \"data\": \"bytes\"}]}");
    if (c.refused) {
      EXPECT_THROW(ArchiveReader(FileLocation(archive.c_str()), FileLocation(unpacked.c_str())), FormatError) << c.name;
    } else {
      EXPECT_NO_THROW(ArchiveReader(FileLocation(archive.c_str()), FileLocation(unpacked.c_str()))) << c.name;
    }
    // Python's os.walk of the whole tree: only the kept file, inside the folder.
    const std::vector<std::string> walked = RunPython(
        {"-c",
         "import os,sys\nfor d,_,fs in os.walk(sys.argv[1]):\n  for f in fs: print(os.path.relpath(os.path.join(d,f),"
         "sys.argv[1]))",
         (scratch / "out")});
    // Paths are relative to "out", so a kept file must read "in/kept.txt". For a refused name the
    // walk must find no file at all, not even a partly written one.
    if (c.kept)
      EXPECT_EQ(walked, std::vector<std::string>{std::string("in/") + c.kept}) << c.name;
    else
      EXPECT_TRUE(walked.empty()) << c.name;
  }
}

TEST_F(ArchiveFilesTest, BrokenArchivesAreRefused) {
  // The closing brace is left off so that a case can add a field such as the marker before closing
  // the record itself.
  const std::string record = "{\"name\": \"a\", \"date\": \"Tue, 05 Mar 2024 13:07:09 +0000\", \"data\": \"abc\"";
  // Each case spoils one thing in an otherwise readable archive: the record's marker, its date,
  // the checksum, or the end.
  const struct {
    std::string json;
    bool formatError;  // else whatever the compression layer throws for a cut content
  } cases[] = {
      {"{\"records\": [" + record + ", \"marker\": \"#\"}]}", true},
      {"{\"records\": [{\"name\": \"a\", \"date\": \"\", \"data\": \"abc\"}]}", true},
      {"{\"records\": [" + record + "}], \"crc\": 1}", true},
      {"{\"records\": [" + record + "}], \"end\": false}", false},
  };
  const std::string unpacked = scratch / "unpacked";
  fs::create_directory(unpacked);
  for (const auto& c : cases) {
    MakeArchive(c.json);
    if (c.formatError)
      EXPECT_THROW(ArchiveReader(FileLocation(archive.c_str()), FileLocation(unpacked.c_str())), FormatError) << c.json;
    else
      EXPECT_ANY_THROW(ArchiveReader(FileLocation(archive.c_str()), FileLocation(unpacked.c_str()))) << c.json;
  }
}

// The names are matched whole and without regard to case, so "INDEX.TXT" is reserved but
// "Index.txt.bak" and "Index.tx" are not. An underscore reserves a name only at its start, as "_x"
// and "x_" show.
TEST_F(ArchiveFilesTest, ReservedNames) {
  const struct {
    const char* name;
    bool reserved;
  } cases[] = {
      {"Index.txt", true},      {"INDEX.TXT", true}, {"index.TxT", true}, {"Archive.dat", true},
      {"ARCHIVE.DAT", true},    {"Index.tmp", true}, {"_x", true},        {"_", true},
      {"Index.txt.bak", false}, {"Index.tx", false}, {"x_", false},       {"Logs_0_a.log", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ArchivedReservedName(c.name), c.reserved) << c.name;
}

// A file list naming the files, as the archive manager writes it.
std::string IndexText(unsigned long uniqueId, const std::vector<std::string>& names) {
  // The text so far stops after a delimiter, and each part ends with the next one. The "--" added
  // at the return therefore turns the last delimiter into the closing "--===--", even when there
  // are no names. Size, hash and date are the same for each name, whatever the file holds.
  std::string text = "MIME-Version: 1.0\r\nContent-Type: multipart/x-directory2; boundary=\"===\"\r\nUnique-ID: " +
                     std::to_string(uniqueId) + "\r\n\r\n--===";
  for (const std::string& name : names)
    text += "\r\n\r\nURL: file:////x/" + name + "\r\nNAME: " + name +
            "\r\nSIZE: 1\r\nTYPE: FILE\r\nHASH: 7864407d85c8cf2edd6bb9f0cd0491090424153f\r\nMODIFIED: Tue, 05 Mar "
            "2024 13:07:09 +0000\r\n\r\n--===";
  return text + "--\r\n";
}

// A directory iterator has no fixed order, so the names are sorted. The order is by byte value:
// capitals come before "_", and "_" before small letters.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ArchiveFilesTest, CleanupKeepsNamedAndReservedFiles) {
  const std::string folder = scratch / "last";
  fs::create_directory(folder);
  for (const char* name : {"Logs_0_a.log", "Logs_1_b.log", "_x", "Archive.dat"})
    ASSERT_TRUE(test_support::WriteWholeFile(folder + "/" + name, "1"));
  // There is no Index.txt yet, and without a list the cleanup removes nothing.
  ArchiveCleanupFolder(FileLocation(folder.c_str()));
  EXPECT_EQ(Entries(folder), (std::vector<std::string>{"Archive.dat", "Logs_0_a.log", "Logs_1_b.log", "_x"}));

  // The list now names one of the two logs. The other is removed, while "_x" and "Archive.dat"
  // stay without being listed because their names are reserved.
  ASSERT_TRUE(test_support::WriteWholeFile(folder + "/Index.txt", IndexText(7, {"Logs_0_a.log"})));
  ArchiveCleanupFolder(FileLocation(folder.c_str()));
  EXPECT_EQ(Entries(folder), (std::vector<std::string>{"Archive.dat", "Index.txt", "Logs_0_a.log", "_x"}));
}

TEST_F(ArchiveFilesTest, MovedFilesGoToTheComputersFolder) {
  const struct {
    const char* count;  // the setting, or none
    // The folder is the computer's id modulo the count, then the id. With a count of 7, 12345
    // leaves 4 (7 * 1763 = 12341). With no setting or with 0 the result is 45, which is 12345
    // modulo 100.
    const char* folder;
  } cases[] = {{nullptr, "45/12345"}, {"0", "45/12345"}, {"7", "4/12345"}};
  for (const auto& c : cases) {
    std::vector<client_test::ClientSetting> settings;
    if (c.count) settings.push_back({cComputerFolderCountSetting, c.count, ""});
    WriteSettings(client_test::SettingsText({}, settings));
    const std::string from = scratch / "from";
    const std::string root = scratch / "root-of-computers";
    // The root is removed so that the folder made for the previous count cannot satisfy this case.
    fs::remove_all(root);
    fs::create_directories(from);
    fs::create_directories(root + "/" + c.folder);
    // The old file shows that a move replaces the folder's contents and does not add to them: the
    // listing below has no "old.log".
    ASSERT_TRUE(test_support::WriteWholeFile(root + "/" + c.folder + "/old.log", "old"));
    ASSERT_TRUE(test_support::WriteWholeFile(from + "/Index.txt", IndexText(12345, {"a.log"})));
    ASSERT_TRUE(test_support::WriteWholeFile(from + "/a.log", "a"));
    // No id is passed in. It comes from the Unique-ID line of the Index.txt being moved.
    ArchiveMoveFiles(FileLocation(from.c_str()), FileLocation(root.c_str()));
    EXPECT_EQ(Entries(root + "/" + c.folder), (std::vector<std::string>{"Index.txt", "a.log"})) << c.folder;
    EXPECT_EQ(test_support::ReadWholeFile(root + "/" + c.folder + "/a.log"), "a");
  }
}

TEST_F(ArchiveFilesTest, HashIsTheFilesSha1) {
  const std::string file = Put("hashed", std::string(5000, 'h'));
  OpenSSLHashValue sha1;
  ASSERT_TRUE(ArchiveFileHash(FileLocation(file.c_str()), sha1));
  std::string hex;
  for (const unsigned char* p = sha1.Bytes().Start(); p != sha1.Bytes().End(); ++p) {
    // Two digits and the terminating null that snprintf writes need three chars. The "%02x" keeps
    // a leading zero, without which the text would be shorter than the judge's.
    char two[3];
    snprintf(two, sizeof two, "%02x", *p);
    hex += two;
  }
  EXPECT_EQ(hex, Sha1(file));
  // A file that cannot be opened is reported by the return value, not by an exception.
  EXPECT_FALSE(ArchiveFileHash(FileLocation((scratch / "missing").c_str()), sha1));
}

}  // namespace
