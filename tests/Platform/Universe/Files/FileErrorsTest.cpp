/*
 * Checks which exception class a system error number becomes, first by calling the throwing
 * functions directly and then by provoking real failures on disk. ClassThrownBy turns whatever an
 * action throws into a class name, so that a table of expected names can drive the checks. The
 * same number may map differently for opening, writing and reading, which is why the table has a
 * column for each group of functions. The last test covers the opposite direction, from an
 * exception being handled to its name.
 */
#include "Platform/Universe/Files/FileErrors.h"

#include <cerrno>
#include <functional>
#include <string>

#include "FilesTestSupport.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/FileWritingPath.h"

namespace {

using files_test::ScratchFolderTest;

// The most derived file-layer class thrown by the action, by name; "none" when nothing
// is thrown.
std::string ClassThrownBy(const std::function<void()>& action) {
  // The first handler that fits wins, so FileIOError has to stay last. FileNotFoundError is also a
  // FileIOError, and with the base handler in front it would be reported as "FileIOError". A new
  // derived class needs its handler above the base too.
  try {
    action();
  } catch (const FileNotFoundError&) {
    return "FileNotFoundError";
  } catch (const DirectoryNotFoundError&) {
    return "DirectoryNotFoundError";
  } catch (const FilePermissionError&) {
    return "FilePermissionError";
  } catch (const FileLockError&) {
    return "FileLockError";
  } catch (const FileResourceError&) {
    return "FileResourceError";
  } catch (const FileExistsError&) {
    return "FileExistsError";
  } catch (const FileDiskFullError&) {
    return "FileDiskFullError";
  } catch (const FileSeekError&) {
    return "FileSeekError";
  } catch (const FileIOError&) {
    return "FileIOError";
  }
  // Reached only when the action returns normally. An exception outside the FileIOError family is
  // not caught here and fails the calling test.
  return "none";
}

// One error number with the class expected from each group of functions. EEXIST shows why one
// column would not do: it is a plain FileIOError for a reading path but FileExistsError for a
// writing path and a writer.
struct MappingCase {
  int error;
  const char* readingPath;  // also the utilities and ThrowOpenError
  const char* writingPath;
  const char* writer;
  const char* reader;
};

// The reader column is the coarsest: only EPERM, EACCES and EINVAL get a special class there, and
// the other errors become FileIOError. EINVAL means a bad seek only to the writer and the reader,
// which work at positions; for the paths it is an ordinary FileIOError. The last row states that
// error 0 throws nothing.
const MappingCase cMappings[] = {
    {EPERM, "FilePermissionError", "FilePermissionError", "FilePermissionError", "FilePermissionError"},
    {EACCES, "FilePermissionError", "FilePermissionError", "FilePermissionError", "FilePermissionError"},
    {ENOENT, "FileNotFoundError", "FileNotFoundError", "FileNotFoundError", "FileIOError"},
    {EIO, "FileIOError", "FileIOError", "FileIOError", "FileIOError"},
    {EBADF, "FileIOError", "FileIOError", "FileIOError", "FileIOError"},
    {EAGAIN, "FileLockError", "FileLockError", "FileLockError", "FileIOError"},
    {ENOMEM, "FileResourceError", "FileResourceError", "FileResourceError", "FileIOError"},
    {ENFILE, "FileResourceError", "FileResourceError", "FileResourceError", "FileIOError"},
    {EMFILE, "FileResourceError", "FileResourceError", "FileResourceError", "FileIOError"},
    {ENOTDIR, "DirectoryNotFoundError", "DirectoryNotFoundError", "DirectoryNotFoundError", "FileIOError"},
    {ENAMETOOLONG, "DirectoryNotFoundError", "DirectoryNotFoundError", "DirectoryNotFoundError", "FileIOError"},
    {EEXIST, "FileIOError", "FileExistsError", "FileExistsError", "FileIOError"},
    {EINVAL, "FileIOError", "FileIOError", "FileSeekError", "FileSeekError"},
    {ENOSPC, "FileIOError", "FileDiskFullError", "FileDiskFullError", "FileIOError"},
    {EROFS, "FileIOError", "FileIOError", "FileIOError", "FileIOError"},
    {0, "none", "none", "none", "none"},
};

TEST(FileErrorsTest, MapsEveryErrorNumberByTheTableOfItsOperation) {
  for (const MappingCase& c : cMappings) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(ClassThrownBy([&] { FileErrors::ThrowReadingPathError(c.error); }), c.readingPath);
    EXPECT_EQ(ClassThrownBy([&] { FileErrors::ThrowUtilitiesError(c.error); }), c.readingPath);
    EXPECT_EQ(ClassThrownBy([&] { FileErrors::ThrowWritingPathError(c.error); }), c.writingPath);
    EXPECT_EQ(ClassThrownBy([&] { FileErrors::ThrowWriterError(c.error); }), c.writer);
    EXPECT_EQ(ClassThrownBy([&] { FileErrors::ThrowReaderError(c.error); }), c.reader);
    // ThrowOpenError is left out for 0 because, unlike the functions above, it throws even then;
    // the check after the loop covers that.
    if (c.error != 0) {
      EXPECT_EQ(ClassThrownBy([&] { FileErrors::ThrowOpenError(c.error); }), c.readingPath);
    }
    // The lock function does not tell errors apart: each row gives FileIOError, even EAGAIN, which
    // is FileLockError elsewhere, and even 0.
    EXPECT_EQ(ClassThrownBy([&] { FileErrors::ThrowLockError(c.error); }), "FileIOError");
  }
  EXPECT_EQ(ClassThrownBy([] { FileErrors::ThrowOpenError(0); }), "FileIOError");
}

class FileErrorConditionsTest : public ScratchFolderTest {};

TEST_F(FileErrorConditionsTest, RealConditionsThrowTheirClasses) {
  test_support::WriteWholeFile(Path("plain"), "x");
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0777), 0);
  // Linux file systems allow 255 bytes in a name, so 300 make the system answer ENAMETOOLONG,
  // which the table maps to DirectoryNotFoundError.
  const std::string longName(300, 'n');
  struct Case {
    const char* condition;
    std::string path;
    const char* expected;
  } cases[] = {
      {"missing file", Path("missing"), "FileNotFoundError"},
      {"missing folder", Path("nowhere/file"), "FileNotFoundError"},
      {"not a folder", Path("plain/file"), "DirectoryNotFoundError"},
      {"name too long", Path(longName), "DirectoryNotFoundError"},
  };
  // The system answers ENOENT for a missing file and for a missing folder alike, so both give
  // FileNotFoundError. DirectoryNotFoundError appears when a component exists but is a plain file,
  // as in "plain/file".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    FileLocation location(c.path.c_str());
    EXPECT_EQ(ClassThrownBy([&] { FileReadingPath path(location); }), c.expected);
    // OpenExistingFile does not create the file, so opening for writing fails in the same way as
    // opening for reading.
    EXPECT_EQ(ClassThrownBy([&] { FileWritingPath path(location, FileWritingPath::OpenExistingFile()); }), c.expected);
  }
  // A folder opened for writing is refused by the system with EISDIR: any other error.
  EXPECT_EQ(ClassThrownBy([&] {
              FileWritingPath path(FileLocation(Path("folder").c_str()), FileWritingPath::OpenExistingFile());
            }),
            "FileIOError");
}

TEST_F(FileErrorConditionsTest, PermissionDeniedIsFilePermissionError) {
  test_support::WriteWholeFile(Path("secret"), "x");
  ASSERT_EQ(::chmod(Path("secret").c_str(), 0), 0);
  std::string secret = Path("secret");
  // Root may open a file whatever its mode bits say, so the attempt has to run without privileges.
  // The outcome comes back as a status number, 0 for the expected class and 1 for anything else.
  int status = files_test::RunUnprivileged([&] {
    std::string thrown = ClassThrownBy([&] { FileReadingPath path(FileLocation(secret.c_str())); });
    return thrown == "FilePermissionError" ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

// Callers may handle the base class alone; this holds only as long as FileNotFoundError derives
// from FileIOError.
TEST_F(FileErrorConditionsTest, MissingFileIsCaughtAsFileIOError) {
  bool caught = false;
  try {
    FileReadingPath path(FileLocation(Path("missing").c_str()));
  } catch (const FileIOError&) {
    caught = true;
  }
  EXPECT_TRUE(caught);
}

TEST(FileErrorsTest, FullDiskIsFileDiskFullErrorFromTheWriter) {
  // On Linux /dev/full opens normally and answers each write with ENOSPC, so the error has to come
  // from the writer and not from the path.
  FileWritingPath full(FileLocation("/dev/full"), FileWritingPath::OpenExistingFile());
  FileWriter writer(full, 0);
  EXPECT_EQ(ClassThrownBy([&] { writer << ConstData("bytes"); }), "FileDiskFullError");
}

TEST(FileErrorsTest, GetErrorMessageNamesTheHandledClass) {
  auto nameOf = [](const std::function<void()>& thrower) -> std::string {
    try {
      thrower();
    } catch (...) {
      // GetErrorMessage takes no argument and works on the exception being handled, so it has to
      // be called inside a catch block.
      return FileErrorMessage::GetErrorMessage();
    }
    return "";
  };
  EXPECT_EQ(nameOf([] { throw FileNotFoundError(); }), "FileNotFoundError");
  EXPECT_EQ(nameOf([] { throw DirectoryFoundError(); }), "DirectoryFoundError");
  EXPECT_EQ(nameOf([] { throw BadFileNameError(); }), "BadFileNameError");
  EXPECT_EQ(nameOf([] { throw FormatError(); }), "FormatError");
  // Classes without a name of their own in the list fall to the base.
  EXPECT_EQ(nameOf([] { throw FileExistsError(); }), "FileIOError");
  // An exception of a foreign type is not given a name: it leaves GetErrorMessage again, and so
  // leaves nameOf as the same int.
  EXPECT_THROW(nameOf([] { throw 42; }), int);
}

}  // namespace
