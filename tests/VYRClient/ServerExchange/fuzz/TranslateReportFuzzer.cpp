// Any bytes as a report, rewritten into the older format twice: read from the file in
// chunks, and pushed one byte at a time. Both must give the same text, and every line
// break of it must be CR LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Platform/Universe/Files/ReadFile.h"
#include "Platform/Universe/Receivers/LineMaker.h"
#include "VYRClient/ServerExchange/TranslateReport.h"
#include "tests/TestSupport/FuzzScratch.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

std::string Contents(const std::string& path) {
  std::string text;
  if (FILE* file = fopen(path.c_str(), "rb")) {
    char chunk[4096];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
    fclose(file);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& input = fuzz_scratch::WriteInput(data, size);
  const std::string chunked = fuzz_scratch::WriteFile("chunked", nullptr, 0);
  const std::string bytewise = fuzz_scratch::WriteFile("bytewise", nullptr, 0);
  {
    FileWritingPath path(FileLocation(chunked.c_str()), FileWritingPath::OpenExistingFile());
    FileWriter writer(path, 0);
    TranslateReportReceiver receiver(writer);
    ReadFile(FileLocation(input.c_str()), receiver, 0);
  }
  {
    FileWritingPath path(FileLocation(bytewise.c_str()), FileWritingPath::OpenExistingFile());
    FileWriter writer(path, 0);
    TranslateReportReceiver receiver(writer);
    LineMaker maker(receiver);
    maker.Start();
    for (size_t i = 0; i < size; ++i) maker.Receive(ConstData(data + i, 1));
    maker.ReceiveEnd();
  }
  const std::string output = Contents(chunked);
  Check(output == Contents(bytewise));
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\r') Check(i + 1 < output.size() && output[i + 1] == '\n');
    if (output[i] == '\n') Check(i > 0 && output[i - 1] == '\r');
  }
  return 0;
}
