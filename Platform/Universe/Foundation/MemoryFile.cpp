/*
 * Keeps content in a buffer until a write no longer fits, then moves it to the file for good.
 * Reads and writes share one position, and spilled selects where both of them go. The written flag
 * tells the destructor whether the file stays.
 */
#include "Platform/Universe/Foundation/MemoryFile.h"

#include <cstring>

#include "Platform/Universe/Files/AdviceFileTypes.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/StagedFile.h"

MemoryFile::MemoryFile(const FileLocation& location, unsigned capacity)
    : location(location), capacity(capacity == 0 ? 1 : capacity) {
  buffer.reset(new unsigned char[this->capacity]);
}

MemoryFile::~MemoryFile() {
  try {
    path.Close();
  } catch (...) {
  }
  // Runs even if nothing spilled, so a file already at the location is removed too.
  if (!written) {
    try {
      FileUtilities::ForceNonexistence(location);
    } catch (...) {
    }
  }
}

void MemoryFile::Abandon() noexcept {
  try {
    path.Close();
  } catch (...) {
  }
  try {
    FileUtilities::ForceNonexistence(location);
  } catch (...) {
  }
}

void MemoryFile::Spill(ConstData data) {
  try {
    path.OpenNewOrAsNew(location, AdviceFileTypes::Text());
    FileWriter writer(path, 0);
    // Only the content before the write position survives a restart.
    writer << ConstData(buffer.get(), static_cast<size_t>(position)) << data;
    // Set only after the write succeeds; operator<< then advances position past data in either
    // case.
    spilled = true;
  } catch (...) {
    Abandon();
    throw;
  }
}

MemoryFile& MemoryFile::operator<<(ConstData data) {
  // Strictly less, so position stays below capacity in memory and the subtraction cannot wrap.
  // With capacity 16 and position 10, 5 bytes fit and 6 spill.
  if (!spilled && data.Length() < capacity - position) {
    std::memcpy(buffer.get() + position, data.Start(), data.Length());
  } else if (spilled) {
    FileWriter writer(path, position);
    writer << data;
  } else {
    Spill(data);
  }
  position += data.Length();
  // A write after Start shortens the content: 3 bytes written over 10 leave a length of 3.
  length = position;
  return *this;
}

MemoryFile& MemoryFile::operator>>(Buffer& out) {
  if (!spilled) {
    if (position >= length) throw EndOfFileError();
    size_t count = static_cast<size_t>(std::min<uint64_t>(out.Room(), length - position));
    std::memcpy(out.Current(), buffer.get() + position, count);
    out.Advance(count);
    position += count;
    return *this;
  }
  // The spilled file may still hold bytes of an earlier, longer content past the
  // length.
  size_t room = static_cast<size_t>(std::min<uint64_t>(out.Room(), position < length ? length - position : 0));
  // This buffer borrows out's memory but keeps its own count, so out has to be advanced
  // separately.
  Buffer limited(out.Current(), room);
  FileReader reader(path, position);
  reader >> limited;
  out.Advance(limited.WrittenLength());
  position = reader.Position();
  return *this;
}

void MemoryFile::WriteToFile() {
  // Set before the work, as a failure removes the file through Abandon and leaves the destructor
  // nothing to do.
  written = true;
  try {
    if (!spilled) {
      // Staged and renamed into place: a reader never finds half of the content, nor
      // an earlier file cut short by a crash.
      WriteFileWhole(location, [this](FileWritingPath& staged) {
        FileWriter writer(staged, 0);
        writer << ConstData(buffer.get(), static_cast<size_t>(length));
      });
    } else if (path.IsOpen()) {
      // If 100 bytes spilled and 30 were written after Start, the file still holds 100 and is cut
      // to 30 here.
      path.SetLength(length);
    }
    path.Close();
  } catch (...) {
    Abandon();
    throw;
  }
}
