// Fuzzes the two question-line readers with outside text (question files, analysis
// messages, the server's question requests) over the stand-in engine. Each reads the
// input whole and again in pieces, and must write the same lines both times; every
// "A: " line of a question file, whose value is escaped, holds only printable bytes.
//
// Input: the text of the lines.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "Platform/EvaluatorInterface/InspectorLibraryList.h"
#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "Platform/Universe/Receivers/LineMaker.h"
#include "VYRClient/ServerExchange/Qider.h"
#include "query-tools/QueryTools/Questioner.h"

namespace {

void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  __builtin_trap();
}

// Loads a private copy of the built stand-in engine once; a harness without its engine
// stops rather than fuzz nothing.
void LoadEngine() {
  static bool loaded = [] {
    char folder[] = "/tmp/vyr-fuzz-engine-XXXXXX";
    if (!mkdtemp(folder)) return false;
    std::string copy = std::string(folder) + "/libEngine.so";
    {
      std::ifstream in(STAND_IN_ENGINE, std::ios::binary);
      std::ofstream out(copy, std::ios::binary);
      out << in.rdbuf();
    }
    bool ok =
        chmod(copy.c_str(), 0755) == 0 && RawInspectorEvaluator::LoadEngine(FileLocation(copy.c_str()), "libEngine.so");
    unlink(copy.c_str());
    rmdir(folder);
    return ok;
  }();
  if (!loaded) {
    std::fprintf(stderr, "the stand-in engine did not load\n");
    std::abort();
  }
}

class LineText : public LineReceiver {
public:
  void Receive(ConstData data) override { text.append(reinterpret_cast<const char*>(data.Start()), data.Length()); }
  void ReceiveLineBreak(Range<unsigned long>) override { text += '\n'; }
  void ReceiveEnd(unsigned long) override { text += "[end]"; }
  std::string text;
};

void Push(LineReceiver& receiver, const uint8_t* data, size_t size, size_t piece) {
  LineMaker lines(receiver);
  lines.Start();
  for (size_t from = 0; from < size; from += piece)
    lines.Receive(ConstData(data + from, size - from < piece ? size - from : piece));
  lines.ReceiveEnd();
}

std::string Questions(const uint8_t* data, size_t size, size_t piece) {
  LineText output;
  QuestionReceiver receiver(output, nullptr, true, false, true);
  Push(receiver, data, size, piece);
  return output.text;
}

std::string Answers(const uint8_t* data, size_t size, size_t piece) {
  LineText output;
  QidReceiver receiver(output, nullptr, 64);
  Push(receiver, data, size, piece);
  return output.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoadEngine();
  const std::string questions = Questions(data, size, size + 1);
  Check(Questions(data, size, 7) == questions);
  for (size_t at = 0; at < questions.size();) {
    size_t end = questions.find('\n', at);
    if (end == std::string::npos) end = questions.size();
    if (questions.compare(at, 3, "A: ") == 0)
      for (size_t i = at; i < end; ++i) Check(questions[i] >= 32 && questions[i] <= 126);
    at = end + 1;
  }
  Check(Answers(data, size, 3) == Answers(data, size, size + 1));
  return 0;
}
