#include "VYRClient/Actions/RelevanceSubstitution.h"

#include <cstdlib>
#include <cstring>

#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "Platform/GuardReceiver/ExpressionGuard.h"
#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/AdviceListReceiver.h"
#include "VYRClient/Message/MessageFile.h"

using R = RawInspectorEvaluator;

namespace {

// Feeds the text to the guard as one clause and closes its expression; false when the text
// does not parse.
template <class Guard>
bool ParseWhole(Guard& guard, const char* text, unsigned long length) {
  guard.Reset();
  guard.Start();
  guard.Receive(ConstData(text, length));
  guard.ReceiveEnd();
  if (!guard.Ok()) return false;
  guard.CloseExpression();
  return true;
}

// Makes the site and the message the engine's current ones for its lifetime and then
// gives back what was there, so the site and analysis callbacks see the action's message.
class CurrentEvaluation {
public:
  CurrentEvaluation(const Site* site, unsigned long index)
      : savedSite(SiteMapHolder::GetCurrentSiteMap()), savedIndex(AdviceList::TheAdviceList().currentIndex) {
    SiteMapHolder::SetCurrentSiteMap(site != nullptr ? site->map : nullptr);
    AdviceList::TheAdviceList().currentIndex = static_cast<uint32_t>(index);
  }
  ~CurrentEvaluation() {
    SiteMapHolder::SetCurrentSiteMap(savedSite);
    AdviceList::TheAdviceList().currentIndex = savedIndex;
  }
  CurrentEvaluation(const CurrentEvaluation&) = delete;
  CurrentEvaluation& operator=(const CurrentEvaluation&) = delete;

private:
  const SiteMap* savedSite;
  uint32_t savedIndex;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads one argument at p (blanks before it already skipped) and leaves p after it.
// Writes its bytes to out when out is not null and counts them in length. False when the
// text ends inside quotes.
bool ScanArgument(const char*& p, char* out, size_t& length) {
  length = 0;
  bool quoted = false;
  for (;;) {
    const char c = *p;
    if (c == 0) return !quoted;
    if (quoted) {
      if (c == '\\' && p[1] == '"') {
        if (out) out[length] = '"';
        ++length;
        p += 2;
        continue;
      }
      if (c == '"') {
        quoted = false;
        ++p;
        continue;
      }
    } else {
      if (IsBlank(c)) return true;
      if (c == '"') {
        quoted = true;
        ++p;
        continue;
      }
    }
    if (out) out[length] = c;
    ++length;
    ++p;
  }
}

void SkipBlanks(const char*& p) {
  while (IsBlank(*p)) ++p;
}

}  // namespace

bool RelevanceSubstitution::SubstituteStrings(unsigned long index, Site* site, const char* text, unsigned long length,
                                              Stringy& out) {
  CurrentEvaluation current(site, index);
  if (length < 2) {
    out += ConstData(text, length);
    return true;
  }
  unsigned long run = 0;  // start of the bytes not yet appended
  unsigned long at = 0;
  // The last byte never starts a substitution; neither does a position past it.
  while (at + 1 < length) {
    if (text[at] != '{') {
      ++at;
      continue;
    }
    if (text[at + 1] == '{') {
      out += ConstData(text + run, at + 1 - run);
      at += 2;
      run = at;
      continue;
    }
    out += ConstData(text + run, at - run);
    Stringy expression;
    unsigned long scan = at + 1;
    bool closed = false;
    while (scan < length) {
      if (text[scan] == '}') {
        if (scan + 1 < length && text[scan + 1] == '}') {
          expression += "}";
          scan += 2;
          continue;
        }
        closed = true;
        break;
      }
      unsigned long next = scan;
      while (next < length && text[next] != '}') ++next;
      expression += ConstData(text + scan, next - scan);
      scan = next;
    }
    if (!closed) return false;
    // Evaluated aside, so a failure leaves out ending at the brace.
    Stringy values;
    if (!EvaluateRelevanceAsString(expression.GetText(), expression.GetLength(), values)) return false;
    out += values;
    at = scan + 1;
    run = at;
  }
  out += ConstData(text + run, length - run);
  return true;
}

bool RelevanceSubstitution::EvaluateRelevanceAsString(const char* text, unsigned long length, Stringy& out) {
  // Before the engine is loaded every entry point is null; there is nothing to ask.
  if (R::Create_New_Inspector_Expression == nullptr) return false;
  try {
    StringGuardReceiver guard(AdviceListReceiver::context);
    if (!ParseWhole(guard, text, length)) return false;
    R::Coerce_Inspector_Expression(guard.Expression(), "string", "string");
    for (const InspectorValue* value = R::First_Value_Of_Inspector_Expression(guard.Expression()); value;
         value = R::Next_Value_Of_Inspector_Expression(guard.Expression()))
      out += ConstData(value->data, value->length);
    return true;
  } catch (...) {
    return false;
  }
}

bool RelevanceSubstitution::EvaluateRelevanceAsBoolean(unsigned long index, MessageFile& file, const char* text,
                                                       unsigned long length) {
  CurrentEvaluation current(file.site, index);
  if (R::Create_New_Inspector_Expression == nullptr) return false;
  try {
    BoolGuardReceiver guard(AdviceListReceiver::context);
    if (!ParseWhole(guard, text, length)) return false;
    R::Coerce_Inspector_Expression(guard.Expression(), "boolean", "boolean");
    bool any = false;
    for (const InspectorValue* value = R::First_Value_Of_Inspector_Expression(guard.Expression()); value;
         value = R::Next_Value_Of_Inspector_Expression(guard.Expression())) {
      if (value->length == 0 || value->data[0] == 0) return false;
      any = true;
    }
    return any;
  } catch (...) {
    return false;
  }
}

char** RelevanceSubstitution::ConvertToArgv(const char* commandLine) {
  if (commandLine == nullptr) return nullptr;
  size_t count = 0;
  size_t length = 0;
  for (const char* p = commandLine;;) {
    SkipBlanks(p);
    if (*p == 0) break;
    if (!ScanArgument(p, nullptr, length)) return nullptr;
    ++count;
  }
  if (count == 0) return nullptr;
  char** argv = static_cast<char**>(std::malloc((count + 1) * sizeof(char*)));
  if (argv == nullptr) return nullptr;
  std::memset(argv, 0, (count + 1) * sizeof(char*));
  const char* p = commandLine;
  for (size_t i = 0; i < count; ++i) {
    SkipBlanks(p);
    const char* start = p;
    ScanArgument(p, nullptr, length);
    argv[i] = static_cast<char*>(std::malloc(length + 1));
    if (argv[i] == nullptr) {
      FreeArgv(argv);
      return nullptr;
    }
    p = start;
    ScanArgument(p, argv[i], length);
    argv[i][length] = 0;
  }
  return argv;
}

void RelevanceSubstitution::FreeArgv(char** argv) {
  if (argv == nullptr) return;
  for (char** arg = argv; *arg != nullptr; ++arg) std::free(*arg);
  std::free(argv);
}
