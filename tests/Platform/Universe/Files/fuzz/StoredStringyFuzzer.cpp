// Fuzzes the stored-string framing reader ("[", a 4-byte big-endian count n, "]", n
// bytes whose last is dropped) over memory and over a file. It checks that:
// - the memory reader takes exactly the frames a reference reading finds, each text
//   being the n - 1 bytes after the header, and fails with FormatError at the first
//   damaged or cut frame, its cursor left where it was;
// - the file reader gives the same texts at the same positions and fails (FormatError
//   or EndOfFileError) at the same frame;
// - every text read writes back, in memory and to a file, as the reference frame with
//   a NUL last, reads back the same, and is refused with DataOverflow, nothing written,
//   by a buffer one byte short.
//
// Input: the bytes read, in memory and as the scratch file "input".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Basics/StoredStringy.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Platform/Universe/Files/StoredStringyFile.h"
#include "tests/TestSupport/FuzzScratch.h"

namespace {

// The frames of one input stay few; each file frame costs a few system calls.
constexpr size_t cMaxFrames = 64;

void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  __builtin_trap();
}

std::string Text(const Stringy& text) { return MakeString(ConstData(text)); }

// The frames an independent reading finds: texts and where each frame ends.
struct Frame {
  std::string text;
  size_t end;
};

std::vector<Frame> ReferenceFrames(const std::string& bytes) {
  std::vector<Frame> frames;
  size_t at = 0;
  while (frames.size() < cMaxFrames && bytes.size() - at >= 6 && bytes[at] == '[' && bytes[at + 5] == ']') {
    uint32_t n = 0;
    for (size_t i = 1; i <= 4; ++i) n = n << 8 | static_cast<unsigned char>(bytes[at + i]);
    if (n >= 1024 || bytes.size() - at - 6 < n) break;
    frames.push_back({n == 0 ? "" : bytes.substr(at + 6, n - 1), at + 6 + n});
    at += 6 + n;
  }
  return frames;
}

std::string ReferenceFrame(const std::string& text) {
  const uint32_t n = static_cast<uint32_t>(text.size() + 1);
  std::string frame = "[";
  for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>(n >> shift & 0xFF);
  return frame + "]" + text + '\0';
}

void CheckMemory(const std::string& bytes, const std::vector<Frame>& frames) {
  ConstBuffer in(ConstData(bytes.data(), bytes.size()));
  size_t read = 0;
  for (; read < cMaxFrames && !in.AtEnd(); ++read) {
    const unsigned char* before = in.Current();
    Stringy text;
    try {
      ReadStringy(text, in);
    } catch (const FormatError&) {
      Check(in.Current() == before);
      break;
    }
    Check(read < frames.size() && Text(text) == frames[read].text);
    Check(static_cast<size_t>(in.Current() - in.Start()) == frames[read].end);
  }
  Check(read == frames.size());
}

void CheckFile(const std::string& path, const std::vector<Frame>& frames) {
  FileReadingPath file(FileLocation(path.c_str()));
  FileReader reader(file, 0);
  size_t read = 0;
  for (; read < cMaxFrames && reader.Unfinished(); ++read) {
    Stringy text;
    try {
      ReadStringy(text, reader);
    } catch (const FormatError&) {
      break;
    } catch (const EndOfFileError&) {
      break;
    }
    Check(read < frames.size() && Text(text) == frames[read].text && reader.Position() == frames[read].end);
  }
  Check(read == frames.size());
}

void CheckWriting(const std::vector<Frame>& frames) {
  std::string written;
  for (const Frame& frame : frames) {
    const std::string expected = ReferenceFrame(frame.text);
    const Stringy text(frame.text.data(), static_cast<unsigned long>(frame.text.size()));
    std::vector<unsigned char> room(expected.size());
    Buffer shortBuffer(room.data(), room.size() - 1);
    try {
      WriteStringy(text, shortBuffer);
      Check(false);
    } catch (const DataOverflow&) {
      Check(shortBuffer.WrittenLength() == 0);
    }
    Buffer buffer(room.data(), room.size());
    WriteStringy(text, buffer);
    Check(MakeString(buffer.Written()) == expected);
    ConstBuffer in(buffer.Written());
    Stringy back;
    ReadStringy(back, in);
    Check(Text(back) == frame.text && in.AtEnd());
    written += expected;
  }
  const FileLocation output((fuzz_scratch::Folder::Get() / "written").c_str());
  {
    FileWritingPath file(output, FileWritingPath::OpenNewFileOrAsNewFile());
    FileWriter writer(file, 0);
    for (const Frame& frame : frames)
      WriteStringy(Stringy(frame.text.data(), static_cast<unsigned long>(frame.text.size())), writer);
    Check(writer.Position() == written.size());
  }
  FileReadingPath file(output);
  Check(file.Length() == written.size());
  if (written.empty()) return;
  std::vector<unsigned char> bytes(written.size());
  FileReader reader(file, 0);
  reader >> Data(bytes.data(), bytes.size());
  Check(std::string(bytes.begin(), bytes.end()) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<Frame> frames = ReferenceFrames(bytes);
  CheckMemory(bytes, frames);
  CheckFile(fuzz_scratch::WriteInput(data, size), frames);
  CheckWriting(frames);
  return 0;
}
