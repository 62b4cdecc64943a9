// The exceptions of the file layer: small empty classes thrown by value, one per
// condition, and the tables that turn a system error number into one of them for each
// kind of file operation. They carry no error number and no text; callers catch the
// common base FileIOError or one specific class, so the class chosen for each error
// number is part of the contract.
#pragma once

struct FileIOError {};
struct FileNotFoundError : FileIOError {};
struct DirectoryNotFoundError : FileIOError {};  // also: a path component is no folder, or the path is too long
struct FilePermissionError : FileIOError {};
struct FileLockError : FileIOError {};      // temporarily unavailable; try again later
struct FileResourceError : FileIOError {};  // out of memory or descriptors
struct FileExistsError : FileIOError {};
struct FileDiskFullError : FileIOError {};
struct FileSeekError : FileIOError {};
struct FileNotOpenError : FileIOError {};
struct EndOfFileError : FileIOError {};  // a read delivered fewer bytes than asked
struct DirectoryFoundError : FileIOError {};
struct FileMoveError : FileIOError {};
struct FileFoundError : FileIOError {};
struct FileCopyError : FileIOError {};
struct FileBusyError : FileIOError {};
struct DiskFullError : FileIOError {};

struct FileReadingLoopEndOfFileError {};  // a reading loop ran past the end of its file
struct FileItemError {};                  // a status snapshot could not be read, written or used

// A file name that cannot be used, for instance a name from outside that would leave
// its folder.
struct BadFileNameError {
  virtual ~BadFileNameError() = default;
};

namespace FileErrors {

// Each throws the class its table gives for the error number; 0 throws nothing.
void ThrowReadingPathError(int error);  // FileReadingPath
void ThrowWritingPathError(int error);  // FileWritingPath
void ThrowWriterError(int error);       // FileWriter
void ThrowReaderError(int error);       // FileReader
void ThrowUtilitiesError(int error);    // FileUtilities (the same table as the reading path)

// For the lock files: print the system's description after "OpenError" (or
// "LockError") on standard error, then throw. ThrowOpenError uses the reading-path
// table and throws FileIOError for 0; ThrowLockError always throws FileIOError.
[[noreturn]] void ThrowOpenError(int error);
[[noreturn]] void ThrowLockError(int error);

}  // namespace FileErrors

struct FileErrorMessage {
  // Called inside a handler: the class name of the exception being handled, for the
  // file layer's classes and FormatError; any other exception passes on unchanged.
  static const char* GetErrorMessage();
};
