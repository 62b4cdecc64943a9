// Takes any bytes as an action script line by line, cuts each argument into words both
// ways and into an argument vector, and lists the script's downloads, checking what the
// language promises: every line taken shortens the script, an argument never holds a
// line break, a code is 0 or a table row's, words hold no white space outside quotes,
// and the three mirror lists hold one entry per download.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VYRClient/Actions/ActionShellParser.h"
#include "VYRClient/Actions/RelevanceSubstitution.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

size_t Count(const Stringy& text, const char* what) {
  size_t count = 0;
  const std::string s(text.GetText(), text.GetLength());
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++count;
  return count;
}

void SplitBothWays(const Stringy& argument) {
  for (bool keepQuotes : {false, true}) {
    std::string bytes(argument.GetText(), argument.GetLength());
    bytes.push_back(0);
    ArgParser parser;
    for (char* word = parser.GetFirstArg(&bytes[0], keepQuotes); word != nullptr;
         word = parser.GetNextArg(keepQuotes)) {
      Check(word >= &bytes[0] && word < &bytes[0] + bytes.size());
      bool quoted = false;
      for (const char* c = word; *c != 0; ++c) {
        if (*c == '"') quoted = !quoted;
        if (!keepQuotes) Check(*c != '"');
        if (keepQuotes && !quoted) Check(!ArgParser::IsWhiteSpace(*c) || *c == '"');
      }
    }
  }
  char** argv = RelevanceSubstitution::ConvertToArgv(argument.GetText());
  RelevanceSubstitution::FreeArgv(argv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string script(reinterpret_cast<const char*>(data), size);
  script.erase(std::remove(script.begin(), script.end(), '\0'), script.end());
  Stringy text(script.c_str());
  ActionShellParser parser;
  while (text.GetLength() != 0) {
    const unsigned long before = text.GetLength();
    const bool matched = parser.GetCommand(text);
    Check(text.GetLength() < before);
    Check(std::strchr(parser.Argument().GetText(), '\r') == nullptr);
    Check(std::strchr(parser.Argument().GetText(), '\n') == nullptr);
    bool inTable = parser.Code() == 0;
    for (const ActionCommandRow& row : commandTable) inTable = inTable || row.code == parser.Code();
    Check(inTable && matched == (parser.Code() != 0));
    SplitBothWays(parser.Argument());
  }
  MirrorDownloadActionParser mirror;
  Stringy urls, sha1s, sizes;
  const bool found = mirror.BuildMirrorDownloadList(Stringy(script.c_str()), urls, sha1s, sizes);
  const size_t downloads = Count(urls, "\r\n");
  Check(found == (downloads != 0));
  Check(Count(sha1s, "sha1:") == downloads);
  Check(Count(sizes, "size:") == downloads);
  return 0;
}
