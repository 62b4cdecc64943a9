/*
 * Turns system error numbers into the file layer's exception classes. The tables are layered: the
 * writer's falls back to the writing path's, which falls back to the shared one, so a change in
 * the shared table reaches both. The reader's table stands alone. FileErrorMessage goes the other
 * way, from the exception being handled to a name.
 */
#include "Platform/Universe/Files/FileErrors.h"

#include <cerrno>
#include <cstdio>

#include "Platform/Universe/Basics/Exceptions.h"

namespace FileErrors {

namespace {

// The reading path, the utilities and the open errors of the lock files share this table.
void ThrowByPathTable(int error) {
  switch (error) {
    case 0:
      return;
    case EPERM:
    case EACCES:
      throw FilePermissionError();
    case ENOENT:
      throw FileNotFoundError();
    case EAGAIN:
      throw FileLockError();
    case ENOMEM:
    case ENFILE:
    case EMFILE:
      throw FileResourceError();
    case ENOTDIR:
    case ENAMETOOLONG:
      throw DirectoryNotFoundError();
    default:
      throw FileIOError();
  }
}

}  // namespace

void ThrowReadingPathError(int error) { ThrowByPathTable(error); }

void ThrowUtilitiesError(int error) { ThrowByPathTable(error); }

void ThrowWritingPathError(int error) {
  switch (error) {
    case EEXIST:
      throw FileExistsError();
    case ENOSPC:
      throw FileDiskFullError();
    default:
      ThrowByPathTable(error);
  }
}

// EINVAL means a bad seek only here and in ThrowReaderError; ENOSPC passes on and becomes
// FileDiskFullError.
void ThrowWriterError(int error) {
  switch (error) {
    case EINVAL:
      throw FileSeekError();
    default:
      ThrowWritingPathError(error);
  }
}

void ThrowReaderError(int error) {
  switch (error) {
    case 0:
      return;
    case EPERM:
    case EACCES:
      throw FilePermissionError();
    case EINVAL:
      throw FileSeekError();
    default:
      throw FileIOError();
  }
}

void ThrowOpenError(int error) {
  // perror takes the number from errno, so it is put there first.
  errno = error;
  perror("OpenError");
  ThrowByPathTable(error);
  // Reached only for 0, where the table returns; this function must not.
  throw FileIOError();
}

void ThrowLockError(int error) {
  errno = error;
  perror("LockError");
  throw FileIOError();
}

}  // namespace FileErrors

const char* FileErrorMessage::GetErrorMessage() {
  try {
    // Rethrows the current exception to find its class; with none being handled, this would
    // terminate the program.
    throw;
  } catch (const BadFileNameError&) {
    return "BadFileNameError";
  } catch (const DirectoryFoundError&) {
    return "DirectoryFoundError";
  } catch (const DirectoryNotFoundError&) {
    return "DirectoryNotFoundError";
  } catch (const DiskFullError&) {
    return "DiskFullError";
  } catch (const EndOfFileError&) {
    return "EndOfFileError";
  } catch (const FileBusyError&) {
    return "FileBusyError";
  } catch (const FileCopyError&) {
    return "FileCopyError";
  } catch (const FileFoundError&) {
    return "FileFoundError";
  } catch (const FileLockError&) {
    return "FileLockError";
  } catch (const FileMoveError&) {
    return "FileMoveError";
  } catch (const FileNotFoundError&) {
    return "FileNotFoundError";
  } catch (const FilePermissionError&) {
    return "FilePermissionError";
  } catch (const FileSeekError&) {
    return "FileSeekError";
  } catch (const FormatError&) {
    return "FormatError";
  } catch (const FileIOError&) {
    // The base class must stay last, or it would catch the classes derived from it. Those without
    // a handler above, such as FileExistsError, end here.
    return "FileIOError";
  }
}
