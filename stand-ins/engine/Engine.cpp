// The stand-in libEngine: the thirteen entry points over the stand-in language, the
// version section the hosts check, and a few entry points of its own through which tests
// see what the engine was given. Built variants change the evaluator range or leave out
// the plural query, or give another module name (STAND_IN_EVALUATOR_RANGE,
// STAND_IN_WITHOUT_PLURAL, STAND_IN_MODULE_NAME).
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "stand-ins/engine/StandInLanguage.h"

#ifndef STAND_IN_EVALUATOR_RANGE
#define STAND_IN_EVALUATOR_RANGE "6-6"
#endif
#ifndef STAND_IN_MODULE_NAME
#define STAND_IN_MODULE_NAME "libEngine.so"
#endif

__attribute__((used, section("VersionStringResource"))) static const char cEngineVersionStringResource[] =
    "ModuleName\0" STAND_IN_MODULE_NAME
    "\0"
    "EvaluatorRange\0" STAND_IN_EVALUATOR_RANGE
    "\0"
    "LanguageRegistrationRange\0"
    "1-1\0"
    "FileDescription\0"
    "Stand-in evaluation engine\0";

using stand_in::Value;

struct InspectorExpression {
  explicit InspectorExpression(InspectorContext* context) : context(context) {}

  InspectorContext* context;
  std::string text;
  bool ended = false;
  bool coerced = false;
  bool asBoolean = false;
  stand_in::Tree tree;
  std::string thrownText;  // what a thrown exception's fields point into

  // The values handed out so far, for the next one and the fingerprint.
  size_t nextItem = 0;
  std::vector<Value> pending;
  size_t nextPending = 0;
  uint64_t digest = 0;
  std::string valueText;
  InspectorValue value = {nullptr, 0};

  // What tests read back.
  unsigned long fetchCount = 0;
  unsigned long endCount = 0;
};

namespace {

unsigned long cacheClearCount = 0;
unsigned long liveExpressionCount = 0;
InspectorExpression* newestExpression = nullptr;

// FNV-1a over each value's length and bytes.
constexpr uint64_t cDigestStart = 14695981039346656037ull;
uint64_t Digest(uint64_t digest, const std::string& bytes) {
  const uint64_t cPrime = 1099511628211ull;
  uint64_t length = bytes.size();
  for (int i = 0; i < 8; ++i, length >>= 8) digest = (digest ^ (length & 0xFF)) * cPrime;
  for (unsigned char c : bytes) digest = (digest ^ c) * cPrime;
  return digest;
}
InspectionFingerprint FingerprintOf(uint64_t digest) {
  InspectionFingerprint fingerprint = {static_cast<uint32_t>(digest >> 32), static_cast<uint32_t>(digest)};
  if (fingerprint == cNoFingerprint) fingerprint.second = 2;  // {0, 1} means none
  return fingerprint;
}

void Restart(InspectorExpression& e) {
  e.nextItem = 0;
  e.pending.clear();
  e.nextPending = 0;
  e.digest = cDigestStart;
}

// The next value, computing the next top-level item's values when those run out.
const InspectorValue* NextValue(InspectorExpression& e) {
  if (!e.ended) return nullptr;
  while (e.nextPending == e.pending.size()) {
    if (e.nextItem == e.tree.items.size()) return nullptr;
    e.pending.clear();
    e.nextPending = 0;
    stand_in::Evaluation evaluation = {e.context, e.thrownText};
    e.tree.items[e.nextItem++]->Evaluate(evaluation, e.pending);
  }
  e.valueText = stand_in::Coerced(e.pending[e.nextPending++], e.asBoolean);
  e.digest = Digest(e.digest, e.valueText);
  e.value = {e.valueText.data(), static_cast<unsigned long>(e.valueText.size())};
  ++e.fetchCount;
  return &e.value;
}

}  // namespace

#define ENTRY extern "C" __attribute__((visibility("default")))

ENTRY InspectorExpression* Create_New_Inspector_Expression(InspectorContext* context) {
  ++liveExpressionCount;
  return newestExpression = new InspectorExpression(context);
}

ENTRY void Delete_Inspector_Expression(InspectorExpression* e) {
  if (e) --liveExpressionCount;
  if (e == newestExpression) newestExpression = nullptr;
  delete e;
}

ENTRY void Add_Text_To_Inspector_Expression(InspectorExpression* e, const char* text, unsigned long length) {
  for (unsigned long i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) throw UnexpectedCharacter();
  }
  if (e->text.size() + length > stand_in::cMaxExpressionBytes) throw PhraseTooLong();
  e->text.append(text, length);
}

ENTRY void End_Text_Of_Inspector_Expression(InspectorExpression* e) {
  ++e->endCount;
  e->tree = stand_in::Parse(e->text, e->thrownText);
  e->ended = true;
  Restart(*e);
}

ENTRY void Coerce_Inspector_Expression(InspectorExpression* e, const char* typeName, const char* sameTypeName) {
  if (!e->ended) throw ParsingFailure();
  static const char cBoolean[] = "boolean", cString[] = "string";
  if (typeName == nullptr || sameTypeName == nullptr || std::strcmp(typeName, sameTypeName) != 0)
    throw ConversionHasWrongType(ConstData(typeName));
  if (e->tree.raisesAtCoercion) stand_in::Raise(e->tree.coercionRaise, e->thrownText);
  stand_in::Kind kind = e->tree.root->type.kind;
  if (std::strcmp(typeName, cBoolean) == 0) {
    if (kind != stand_in::Kind::boolean && kind != stand_in::Kind::any) throw ConversionHasWrongType(cBoolean);
    e->asBoolean = true;
  } else if (std::strcmp(typeName, cString) == 0) {
    e->asBoolean = false;
  } else {
    throw ConversionHasWrongType(ConstData(typeName));
  }
  e->coerced = true;
  Restart(*e);
}

ENTRY const InspectorValue* First_Value_Of_Inspector_Expression(InspectorExpression* e) {
  Restart(*e);
  return NextValue(*e);
}

ENTRY const InspectorValue* Next_Value_Of_Inspector_Expression(InspectorExpression* e) { return NextValue(*e); }

ENTRY const InspectorValue* First_Value_Of_Inspector_Expression_With_Fingerprint(InspectorExpression* e,
                                                                                 InspectionFingerprint* out) {
  Restart(*e);
  const InspectorValue* value = NextValue(*e);
  if (out) *out = FingerprintOf(e->digest);
  return value;
}

ENTRY const InspectorValue* Next_Value_Of_Inspector_Expression_With_Fingerprint(InspectorExpression* e,
                                                                                InspectionFingerprint* out) {
  const InspectorValue* value = NextValue(*e);
  if (out) *out = FingerprintOf(e->digest);
  return value;
}

// Computes every value again, apart from the values being handed out.
ENTRY bool Inspector_Expression_Seems_Unchanged(InspectorExpression* e, InspectionFingerprint fingerprint) {
  if (!e->ended) return false;
  std::vector<Value> values;
  stand_in::Evaluation evaluation = {e->context, e->thrownText};
  for (const stand_in::Node* item : e->tree.items) item->Evaluate(evaluation, values);
  uint64_t digest = cDigestStart;
  for (const Value& value : values) digest = Digest(digest, stand_in::Coerced(value, e->asBoolean));
  return FingerprintOf(digest) == fingerprint;
}

ENTRY void Reset_Inspector_Expression(InspectorExpression* e) {
  e->text.clear();
  e->ended = e->coerced = e->asBoolean = false;
  e->tree = stand_in::Tree();
  Restart(*e);
  e->fetchCount = e->endCount = 0;
}

ENTRY void Clear_Inspector_Caches(InspectorContext*) { ++cacheClearCount; }

#ifndef STAND_IN_WITHOUT_PLURAL
ENTRY bool Is_Inspector_Expression_Plural(InspectorExpression* e) { return e->ended && e->tree.root->type.plural; }
#endif

// For tests: the text received since the last reset, the values handed out and the
// times the text was ended since then, the cache clearings, the live expressions and
// the one made last (while it lives).
ENTRY const char* Stand_In_Expression_Text(InspectorExpression* e) { return e->text.c_str(); }
ENTRY unsigned long Stand_In_Fetch_Count(InspectorExpression* e) { return e->fetchCount; }
ENTRY unsigned long Stand_In_End_Count(InspectorExpression* e) { return e->endCount; }
ENTRY unsigned long Stand_In_Cache_Clear_Count() { return cacheClearCount; }
ENTRY unsigned long Stand_In_Live_Expression_Count() { return liveExpressionCount; }
ENTRY InspectorExpression* Stand_In_Newest_Expression() { return newestExpression; }
// For tests: the answers to "exists main gather service" and "exists relay service", each
// 1 yes, 0 no or -1 from the environment.
ENTRY void Stand_In_Set_Service_Answers(int mainGather, int relay) {
  stand_in::SetServiceAnswer(stand_in::Service::mainGather, mainGather);
  stand_in::SetServiceAnswer(stand_in::Service::relay, relay);
}

// The signatures the hosts look the entry points up with.
static_assert(std::is_same<decltype(&Create_New_Inspector_Expression), CreateNewInspectorExpressionEntry>::value, "");
static_assert(std::is_same<decltype(&Delete_Inspector_Expression), DeleteInspectorExpressionEntry>::value, "");
static_assert(std::is_same<decltype(&Add_Text_To_Inspector_Expression), AddTextToInspectorExpressionEntry>::value, "");
static_assert(std::is_same<decltype(&End_Text_Of_Inspector_Expression), EndTextOfInspectorExpressionEntry>::value, "");
static_assert(std::is_same<decltype(&Coerce_Inspector_Expression), CoerceInspectorExpressionEntry>::value, "");
static_assert(std::is_same<decltype(&First_Value_Of_Inspector_Expression), ValueOfInspectorExpressionEntry>::value, "");
static_assert(std::is_same<decltype(&Next_Value_Of_Inspector_Expression), ValueOfInspectorExpressionEntry>::value, "");
static_assert(std::is_same<decltype(&First_Value_Of_Inspector_Expression_With_Fingerprint),
                           ValueOfInspectorExpressionWithFingerprintEntry>::value,
              "");
static_assert(std::is_same<decltype(&Next_Value_Of_Inspector_Expression_With_Fingerprint),
                           ValueOfInspectorExpressionWithFingerprintEntry>::value,
              "");
static_assert(
    std::is_same<decltype(&Inspector_Expression_Seems_Unchanged), InspectorExpressionSeemsUnchangedEntry>::value, "");
static_assert(std::is_same<decltype(&Reset_Inspector_Expression), ResetInspectorExpressionEntry>::value, "");
static_assert(std::is_same<decltype(&Clear_Inspector_Caches), ClearInspectorCachesEntry>::value, "");
#ifndef STAND_IN_WITHOUT_PLURAL
static_assert(std::is_same<decltype(&Is_Inspector_Expression_Plural), IsInspectorExpressionPluralEntry>::value, "");
#endif
