// The stand-in engine through its entry points, opened with dlopen as a host opens it:
// its language, coercions, failures by stage with their fields, fingerprints, the test
// words, and every callback group reached by cross cast.
#include <dlfcn.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "Platform/RelevanceEvaluation/Sites/SiteMap.h"
#include "VYRClient/Settings/SettingsManager.h"

namespace {

// The first thirteen pointers have the signatures that the boundary header gives the entry points.
// The last five have their signatures written out here, because they are extras for tests that a
// host does not look up.
struct Engine {
  void* handle = nullptr;
  CreateNewInspectorExpressionEntry create;
  DeleteInspectorExpressionEntry destroy;
  AddTextToInspectorExpressionEntry add;
  EndTextOfInspectorExpressionEntry end;
  CoerceInspectorExpressionEntry coerce;
  ValueOfInspectorExpressionEntry first;
  ValueOfInspectorExpressionEntry next;
  ValueOfInspectorExpressionWithFingerprintEntry firstWithFingerprint;
  ValueOfInspectorExpressionWithFingerprintEntry nextWithFingerprint;
  InspectorExpressionSeemsUnchangedEntry seemsUnchanged;
  ResetInspectorExpressionEntry reset;
  ClearInspectorCachesEntry clearCaches;
  IsInspectorExpressionPluralEntry plural;
  const char* (*text)(InspectorExpression*);
  unsigned long (*fetchCount)(InspectorExpression*);
  unsigned long (*endCount)(InspectorExpression*);
  unsigned long (*clearCount)();
  unsigned long (*liveCount)();
};

// F is deduced from the field passed in, so the cast takes that field's declared signature and
// nothing checks it against the library. The result goes out through a reference because ASSERT_NE
// needs a function returning void. A failed lookup leaves the field null and returns from Find
// only, so the caller goes on to the next name.
template <class F>
void Find(void* handle, const char* name, F& to) {
  to = reinterpret_cast<F>(dlsym(handle, name));
  ASSERT_NE(to, nullptr) << name;
}

// Opened once for the process, as a host does.
const Engine& TheEngine() {
  // A function-local static runs its initializer once, even with several threads. The handle is
  // not closed anywhere here, so the pointers stay valid until the process ends.
  static Engine engine = [] {
    Engine e;
    // RTLD_NOW makes an unresolved symbol fail here, with dlerror telling why, and not later at a
    // first call. RTLD_GLOBAL offers the engine's symbols to libraries loaded after it.
    e.handle = dlopen(STAND_IN_ENGINE, RTLD_NOW | RTLD_GLOBAL);
    EXPECT_NE(e.handle, nullptr) << dlerror();
    if (!e.handle) return e;
    // Each index must name the entry point that its field stands for. The cast in Find accepts any
    // symbol, so reordering the name table without changing these lines would still compile and
    // would call the wrong function.
    Find(e.handle, cEngineEntryPointNames[0], e.create);
    Find(e.handle, cEngineEntryPointNames[1], e.destroy);
    Find(e.handle, cEngineEntryPointNames[2], e.add);
    Find(e.handle, cEngineEntryPointNames[3], e.end);
    Find(e.handle, cEngineEntryPointNames[4], e.coerce);
    Find(e.handle, cEngineEntryPointNames[5], e.first);
    Find(e.handle, cEngineEntryPointNames[6], e.next);
    Find(e.handle, cEngineEntryPointNames[7], e.firstWithFingerprint);
    Find(e.handle, cEngineEntryPointNames[8], e.nextWithFingerprint);
    Find(e.handle, cEngineEntryPointNames[9], e.seemsUnchanged);
    Find(e.handle, cEngineEntryPointNames[10], e.reset);
    Find(e.handle, cEngineEntryPointNames[11], e.clearCaches);
    Find(e.handle, cEngineEntryPointNames[12], e.plural);
    Find(e.handle, "Stand_In_Expression_Text", e.text);
    Find(e.handle, "Stand_In_Fetch_Count", e.fetchCount);
    Find(e.handle, "Stand_In_End_Count", e.endCount);
    Find(e.handle, "Stand_In_Cache_Clear_Count", e.clearCount);
    Find(e.handle, "Stand_In_Live_Expression_Count", e.liveCount);
    return e;
  }();
  return engine;
}

// One expression of the engine, deleted with the object.
class Expression {
public:
  // The engine reference is declared before the expression and is bound in the initializer list,
  // so the body can already call through it. A null context is a valid argument and gives an
  // expression that has no host behind it.
  explicit Expression(InspectorContext* context = nullptr) : engine(TheEngine()) {
    expression = engine.create(context);
  }
  ~Expression() { engine.destroy(expression); }
  // A copy would hold the same pointer, and both destructors would then delete one expression.
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  // The length goes along explicitly, so the text may hold any byte, a zero included. Repeated
  // calls append to the text gathered so far.
  void Add(const std::string& text) { engine.add(expression, text.data(), text.size()); }
  // Reset, the text, its end and the coercion: one evaluation's steps up to the values.
  void Prepare(const std::string& text, const char* type = "string") {
    // The reset lets one object serve many texts, even after a step that threw halfway. An
    // exception from any step leaves the steps after it undone, so a caller can tell from the
    // throw that no values are ready.
    engine.reset(expression);
    Add(text);
    engine.end(expression);
    // The two name parameters get the same type name, since no test here needs them to differ.
    engine.coerce(expression, type, type);
  }
  std::vector<std::string> Values() {
    std::vector<std::string> values;
    // A null pointer ends the sequence. Each value is copied by its length before the next one is
    // asked for, because a value may contain a zero byte and the engine's buffer need not outlive
    // the next call. If a fetch throws, the values gathered so far are lost with the vector.
    for (const InspectorValue* v = engine.first(expression); v; v = engine.next(expression))
      values.emplace_back(v->data, v->length);
    return values;
  }
  std::vector<std::string> Evaluate(const std::string& text, const char* type = "string") {
    Prepare(text, type);
    return Values();
  }
  InspectionFingerprint Fingerprint() {
    InspectionFingerprint fingerprint = {0, 0};
    // The values themselves are ignored. The loop runs to the closing null so that the fingerprint
    // covers the whole sequence, and the same variable is handed to each call so the engine can
    // carry its state along.
    for (const InspectorValue* v = engine.firstWithFingerprint(expression, &fingerprint); v;
         v = engine.nextWithFingerprint(expression, &fingerprint)) {
    }
    return fingerprint;
  }

  const Engine& engine;
  InspectorExpression* expression;
};

// The name of the boundary exception the call throws, with its text field where it has
// one; "none" when it returns, "other" for a type of no host's.
std::string Thrown(const std::function<void()>& call) {
  // Handlers are tried from top to bottom, so a type derived from one listed here has to be placed
  // above its base or it would be reported under the base's name.
  try {
    call();
    return "none";
  } catch (const std::bad_alloc&) {
    return "bad_alloc";
  } catch (const SingularExpressionRequired&) {
    return "SingularExpressionRequired";
  } catch (const BooleanExpressionRequired&) {
    return "BooleanExpressionRequired";
  } catch (const IncompatibleTypes&) {
    return "IncompatibleTypes";
  } catch (const ItUsedWithoutWhose&) {
    return "ItUsedWithoutWhose";
  } catch (const OperationNotDefined& e) {
    // The operator follows a colon so that one string comparison checks type and field together:
    // `1 & "a"` yields "OperationNotDefined:&".
    return "OperationNotDefined:" + MakeString(e.operatorText.Consumed());
  } catch (const ParsingFailure&) {
    return "ParsingFailure";
  } catch (const WordTooLong&) {
    return "WordTooLong";
  } catch (const PhraseTooLong&) {
    return "PhraseTooLong";
  } catch (const StringConstantTooLong&) {
    return "StringConstantTooLong";
  } catch (const UnfinishedStringConstant&) {
    return "UnfinishedStringConstant";
  } catch (const StringEncodingError&) {
    return "StringEncodingError";
  } catch (const IntegerConstantTooLarge&) {
    return "IntegerConstantTooLarge";
  } catch (const InvalidOperator&) {
    return "InvalidOperator";
  } catch (const UnexpectedCharacter&) {
    return "UnexpectedCharacter";
  } catch (const ConversionHasWrongType& e) {
    return "ConversionHasWrongType:" + MakeString(e.typeName);
  } catch (const DeferredAction&) {
    return "DeferredAction";
  } catch (const InspectorInterruption&) {
    return "InspectorInterruption";
  } catch (const ArgumentDoesNotExist&) {
    return "ArgumentDoesNotExist";
  } catch (const ArgumentNotUnique&) {
    return "ArgumentNotUnique";
  } catch (const ValueNotConverted&) {
    return "ValueNotConverted";
  } catch (const NoInspectorContext&) {
    return "NoInspectorContext";
  } catch (const UserDefinedInspectionError& e) {
    return "UserDefinedInspectionError:" + MakeString(e.Text());
  } catch (const NoSuchObject&) {
    return "NoSuchObject";
  } catch (...) {
    // Catching the rest turns an unlisted exception into an ordinary mismatch with a readable
    // result, where it would otherwise abort the test.
    return "other";
  }
}

using Values = std::vector<std::string>;

TEST(StandInEngineTest, EvaluatesItsLanguage) {
  struct Case {
    const char* text;
    Values values;
    bool plural;
  };
  // Some rows look alike but fix separate rules. `2<10` compares as numbers, since as strings "2"
  // would sort after "10". In `"a%41b%25"` the hexadecimal escapes 41 and 25 become "A" and "%".
  // The two `raise` rows pass only if `and` and `or` skip a right side that cannot change the
  // answer. `nothing` and `empty` both give no values, yet only `empty` is plural, so plurality
  // cannot be read from the number of values.
  const Case cases[] = {
      {"1", {"1"}, false},
      {"  007 ", {"7"}, false},
      {"\"a%41b%25\"", {"aAb%"}, false},
      {"true", {"True"}, false},
      {"FALSE", {"False"}, false},
      {"1=1", {"True"}, false},
      {"2<10", {"True"}, false},
      {"\"b\">\"a\"", {"True"}, false},
      {"\"ab\" = \"ab\"", {"True"}, false},
      {"\"ab\" & \"cd\" & \"\"", {"abcd"}, false},
      {"1;2;3", {"1", "2", "3"}, true},
      {"(\"x\");(\"y\")", {"x", "y"}, true},
      {"number of (1;2;3)", {"3"}, false},
      {"number of empty", {"0"}, false},
      {"number of nothing", {"0"}, false},
      {"if 1 < 2 then \"yes\" else \"no\"", {"yes"}, false},
      {"if false then 1 else (2;3)", {"2", "3"}, true},
      {"not (1 = 2)", {"True"}, false},
      {"true and false", {"False"}, false},
      {"false or true", {"True"}, false},
      {"(true)and(1=1)", {"True"}, false},
      {"false and raise \"evaluation:NoSuchObject\"", {"False"}, false},
      {"true or raise \"evaluation:NoSuchObject\"", {"True"}, false},
      {"nothing", {}, false},
      {"empty", {}, true},
  };
  // One expression runs through the whole table, so a row also fails if state from the row before
  // it survives the reset.
  Expression e;
  for (const Case& c : cases) {
    EXPECT_EQ(e.Evaluate(c.text), c.values) << c.text;
    EXPECT_EQ(e.engine.plural(e.expression), c.plural) << c.text;
  }
}

TEST(StandInEngineTest, BooleanCoercionGivesOneByteOneOrZero) {
  Expression e;
  // The value is the byte 1 itself, not the text "True" that the string coercion gives.
  EXPECT_EQ(e.Evaluate("1=1", "boolean"), Values{std::string(1, '\1')});
  // The false value is built with a count because a "\0" literal converted to a string stops at
  // its first zero and would be empty. The parentheses around the braced list keep the macro from
  // splitting it at its commas.
  EXPECT_EQ(e.Evaluate("true;false;true", "boolean"), (Values{"\1", std::string(1, '\0'), "\1"}));
  // The refusal comes from Prepare, before any value is fetched, and carries the name of the type
  // asked for.
  EXPECT_EQ(Thrown([&] { e.Prepare("1", "boolean"); }), "ConversionHasWrongType:boolean");
  EXPECT_EQ(Thrown([&] { e.Prepare("\"a\"", "boolean"); }), "ConversionHasWrongType:boolean");
  EXPECT_EQ(Thrown([&] { e.Prepare("1", "integer"); }), "ConversionHasWrongType:integer");
}

TEST(StandInEngineTest, ReportsFaultsOfTheTextWhileParsing) {
  struct Case {
    std::string text;
    const char* thrown;
  };
  // Several rows sit on either side of a limit. 9223372036854775807 is the largest signed 64-bit
  // integer and passes, while one more is too large. A word of 64 letters is merely unknown, while
  // 65 is too long. Sixty nested parentheses parse, but 100000 must be refused by a depth limit
  // before recursion could use up the stack. The type rows fail at the end of the text, so operand
  // types and plurality are checked without computing a value.
  const Case cases[] = {
      {"", "ParsingFailure"},
      {"1 2", "ParsingFailure"},
      {"(1", "ParsingFailure"},
      {"number 1", "ParsingFailure"},
      {"unknown", "ParsingFailure"},
      {"1 + 2", "InvalidOperator"},
      {"\"abc", "UnfinishedStringConstant"},
      {"\"%4\"", "StringEncodingError"},
      {"\"%zz\"", "StringEncodingError"},
      {"9223372036854775807", "none"},
      {"9223372036854775808", "IntegerConstantTooLarge"},
      {std::string(64, 'w'), "ParsingFailure"},
      {std::string(65, 'w'), "WordTooLong"},
      {"\xc3\xa9", "UnexpectedCharacter"},
      {std::string(60, '(') + "1" + std::string(60, ')'), "none"},
      {std::string(100000, '('), "PhraseTooLong"},
      {[] {
         // Prefix operators nest without any parentheses, so this row shows that the depth limit
         // counts them as well.
         std::string nots;
         for (int i = 0; i < 100000; ++i) nots += "not ";
         return nots + "true";
       }(),
       "PhraseTooLong"},
      {"1 and true", "BooleanExpressionRequired"},
      {"not \"a\"", "BooleanExpressionRequired"},
      {"(true;false) and true", "SingularExpressionRequired"},
      {"(1;2) = 1", "SingularExpressionRequired"},
      {"1 = \"a\"", "IncompatibleTypes"},
      {"1 ; \"a\"", "IncompatibleTypes"},
      {"if true then 1 else \"a\"", "IncompatibleTypes"},
      {"true < false", "OperationNotDefined:<"},
      {"true > false", "OperationNotDefined:>"},
      {"1 & \"a\"", "OperationNotDefined:&"},
  };
  Expression e;
  for (const Case& c : cases) {
    // The steps stop before the coercion, so whatever is thrown comes from taking in or ending the
    // text. The reset clears what the preceding failing row left behind.
    EXPECT_EQ(Thrown([&] {
                e.engine.reset(e.expression);
                e.Add(c.text);
                e.engine.end(e.expression);
              }),
              c.thrown)
        << c.text;
  }
  // A control byte is refused as the text arrives.
  EXPECT_EQ(Thrown([&] { e.Add(std::string("1\x01", 2)); }), "UnexpectedCharacter");
  // Tab, carriage return and line feed are control bytes too, but they are accepted on arrival.
  EXPECT_EQ(Thrown([&] { e.Add("1\t\r\n"); }), "none");
}

TEST(StandInEngineTest, RaisesEveryTypeWithItsFieldsAtEachStage) {
  const char* const types[] = {
      "bad_alloc",
      "SingularExpressionRequired",
      "BooleanExpressionRequired",
      "IncompatibleTypes",
      "ItUsedWithoutWhose",
      "ParsingFailure",
      "WordTooLong",
      "PhraseTooLong",
      "StringConstantTooLong",
      "UnfinishedStringConstant",
      "StringEncodingError",
      "IntegerConstantTooLarge",
      "InvalidOperator",
      "UnexpectedCharacter",
      "InspectorInterruption",
      "DeferredAction",
      "ArgumentDoesNotExist",
      "ArgumentNotUnique",
      "ValueNotConverted",
      "NoInspectorContext",
      "NoSuchObject",
  };
  // Each instruction is both the input to `raise` and the string expected from Thrown, so its
  // spelling must match the names returned there. The three types with a field are appended with a
  // sample value after the colon.
  std::vector<std::string> instructions(std::begin(types), std::end(types));
  instructions.push_back("OperationNotDefined:+-");
  instructions.push_back("ConversionHasWrongType:integer");
  instructions.push_back("UserDefinedInspectionError:disk on fire");
  Expression e;
  for (const std::string& instruction : instructions) {
    std::string parsing = "raise \"parsing:" + instruction + "\"";
    EXPECT_EQ(Thrown([&] { e.Prepare(parsing); }), instruction);
    // The comparison on the left makes the whole expression boolean, to suit the coercion below.
    // The steps are run one at a time, because Prepare would not show that the text ended without
    // a fault and that the coercion alone threw.
    std::string coercion = "1 = 1 and raise \"coercion:" + instruction + "\"";
    EXPECT_EQ(Thrown([&] {
                e.engine.reset(e.expression);
                e.Add(coercion);
                e.engine.end(e.expression);
              }),
              "none");
    EXPECT_EQ(Thrown([&] { e.engine.coerce(e.expression, "boolean", "boolean"); }), instruction);
    // The fault sits between two good values. Prepare must succeed and the first fetch must
    // deliver "1" before the second fetch throws, which separates evaluation from the earlier
    // stages.
    std::string evaluation = "1 ; raise \"evaluation:" + instruction + "\" ; 3";
    e.Prepare(evaluation);
    const InspectorValue* value = e.engine.first(e.expression);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value->data, value->length), "1");
    EXPECT_EQ(Thrown([&] { e.engine.next(e.expression); }), instruction);
  }
  // An unknown type name still throws, but as a type outside the boundary's list. An unknown stage
  // name, as in the next check, is a fault of the text itself.
  EXPECT_EQ(Thrown([&] { e.Prepare("raise \"parsing:SomethingNew\""); }), "other");
  EXPECT_EQ(Thrown([&] { e.Prepare("raise \"later:NoSuchObject\""); }), "ParsingFailure");
  // A user-defined text is cut to the room the exception has.
  std::string longText(300, 'u');
  // The expected text is exactly cTextBytes long, so this check needs the constant to be no larger
  // than the 300 characters supplied.
  EXPECT_EQ(Thrown([&] { e.Prepare("raise \"parsing:UserDefinedInspectionError:" + longText + "\""); }),
            "UserDefinedInspectionError:" + std::string(UserDefinedInspectionError::cTextBytes, 'u'));
}

TEST(StandInEngineTest, ValuesOfAPluralAreComputedAsTheyAreFetched) {
  Expression e;
  // The join binds tighter than the semicolon, so the second element is `"b" & nothing`, which
  // fails for want of an operand. An engine that computed all elements up front would already
  // throw at the first fetch.
  e.Prepare("\"a\"; \"b\" & nothing; \"c\"");
  const InspectorValue* value = e.engine.first(e.expression);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value->data, value->length), "a");
  EXPECT_EQ(e.engine.fetchCount(e.expression), 1u);
  EXPECT_EQ(Thrown([&] { e.engine.next(e.expression); }), "ArgumentDoesNotExist");
}

TEST(StandInEngineTest, FingerprintsFollowTheValuesAndAreNeverTheEmptyOne) {
  // `a` keeps "1;2" prepared to the end for the checks on unchanged values, while `b` takes on the
  // other texts.
  Expression a, b;
  a.Prepare("1;2");
  InspectionFingerprint first = a.Fingerprint();
  b.Prepare("(1);(2)");
  EXPECT_EQ(b.Fingerprint(), first);  // same values
  b.Prepare("1;3");
  InspectionFingerprint other = b.Fingerprint();
  EXPECT_NE(other, first);
  b.Prepare("12");
  EXPECT_NE(b.Fingerprint(), first);  // the lengths count, not only the bytes
  // These include two texts without values and one whose only value has no bytes, the cases in
  // which there is least to feed into a fingerprint.
  for (const char* text : {"nothing", "empty", "true", "\"\""}) {
    b.Prepare(text);
    EXPECT_NE(b.Fingerprint(), cNoFingerprint) << text;
  }
  EXPECT_TRUE(a.engine.seemsUnchanged(a.expression, first));
  EXPECT_FALSE(a.engine.seemsUnchanged(a.expression, other));
  // The empty fingerprint does not match even an expression that evaluates well, so a host with
  // nothing recorded is told to treat the values as changed.
  EXPECT_FALSE(a.engine.seemsUnchanged(a.expression, cNoFingerprint));
}

// A context with every group the engine reaches, answering from fields the tests set.
class FullContext : public InspectorContext,
                    public InspectorStorageCallbacks,
                    public InspectorSiteCallbacks,
                    public InspectorAnalysisCallbacks,
                    public InspectorInterrupter,
                    public InspectorHookCallbacks,
                    public InspectorProcessCallbacks,
                    public InspectorLibraryCallbacks,
                    public InspectorDomainCallbacks,
                    public InspectorSettingCallbacks {
public:
  FullContext() {
    // The callbacks below capture nothing and reach the object through this static pointer. Only
    // one FullContext may therefore live at a time: a second would redirect the first one's
    // answers, and its destructor would leave the pointer null.
    the = this;
    GetExecutableLocation = []() -> const FileLocation& { return the->executable; };
    GetGlobalLocation = []() -> const FileLocation& { return the->global; };
    GetLibLocation = []() -> const FileLocation& { return the->library; };
    GetInspectLocation = []() -> const FileLocation& { return the->inspectors; };
    // The engine passes in the function that builds a location from a parent and a child name.
    // With the site "Vantir" the result is "/var/data/__Global/Vantir".
    InspectorSiteAdviceLocation = [](InspectorLocationMaker make, const char* site) { return make(the->global, site); };
    InspectorSiteDataLocation = [](InspectorLocationMaker make, const FileLocation& folder) {
      return make(folder, "__Local");
    };
    InspectorSettings = [] { return "Settings\\"; };
    GetSiteMapInstance = [] { return 41ul; };
    GetSiteMapList = []() -> const SiteMap* { return &the->first; };
    GetCurrentSiteMap = []() -> const SiteMap* { return &the->second; };
    // The list starts at `first` and is followed through `next`, so `sites` yields "a" and then
    // "b", while the current site is the second entry.
    first.next = &second;
    GetCurrentAnalysisData = [](InspectorAnalysisData* data) {
      data->dateAnalyzed = 1234567;
      return true;
    };
    // This callback and the next are given the context, so they cast it instead of using the
    // static pointer. The cast is valid only because the context that set them is a FullContext.
    InspectorSleepCallback = [](InspectorContext* c) { ++static_cast<FullContext*>(c)->sleeps; };
    InspectorTrickleCallback = [](InspectorContext* c) { ++static_cast<FullContext*>(c)->trickles; };
    GetProcessTableChangeCount = [] { return 7ul; };
    // Null past the end tells the engine that there is no such library: with two entries, index 2
    // gives no value.
    GetInspectorLibraryByIndex = [](unsigned long i) -> const InspectorLibraryEntry* {
      return i < the->libraries.size() ? &the->libraries[i] : nullptr;
    };
    // The length takes part in the comparison, so a name must match whole and a mere prefix finds
    // nothing.
    FindInspectorLibraryByName = [](const char* name, unsigned long length) -> const InspectorLibraryEntry* {
      for (const InspectorLibraryEntry& entry : the->libraries)
        if (ConstData(entry.name) == ConstData(name, length)) return &entry;
      return nullptr;
    };
    // The buffer comes from the allocator the engine passes in. Twelve bytes hold the eleven
    // characters of the name and its terminating zero.
    GetDnsDomainName = [](char** out, char* (*allocate)(unsigned long)) {
      *out = allocate(12);
      std::memcpy(*out, "example.org", 12);
      return true;
    };
    // Any other path returns false with the data untouched, which the engine shows as no value and
    // not as an error.
    GetSettingData = [](const char* path, InspectorSettingData& data) {
      if (std::string(path) != "Settings\\x") return false;
      data.name = "x";
      data.value = the->setting.c_str();
      return true;
    };
  }
  ~FullContext() override { the = nullptr; }

  // The counter is raised before the test, so calls 1 and 2 answer true and call 3 answers false,
  // and so on in threes.
  bool TooSoon() override { return ++tooSoonCalls % 3 != 0; }
  void ThrowInterruptingEvent() override {
    if (++interruptingCalls == 4) throw DeferredAction();
  }

  static FullContext* the;
  FileLocation executable = "/opt/bin/Kvo", global = "/var/data/__Global", library = "/opt/lib",
               inspectors = "/opt/lib/Inspectors";
  // The lookups return addresses inside this vector, so a test must not resize it while the engine
  // may still hold an entry.
  std::vector<InspectorLibraryEntry> libraries;
  SiteMap first{"/d/a", "a", URL(), SiteType(), 0, Instant(), Instant(), cScheduleManual, 0, 0, 0};
  SiteMap second{"/d/b", "b", URL(), SiteType(), 0, Instant(), Instant(), cScheduleManual, 0, 0, 0};
  std::string setting = "on";
  int sleeps = 0, trickles = 0, tooSoonCalls = 0, interruptingCalls = 0;
};
FullContext* FullContext::the = nullptr;

TEST(StandInEngineTest, ReachesEachCallbackGroupByCrossCast) {
  FullContext context;
  context.libraries.resize(2);
  context.libraries[0].name = "HostApplication";
  context.libraries[1].name = "libEngine.so";
  // Declared after the context, the expression is destroyed first and does not outlive the host
  // object it points to.
  Expression e(&context);
  struct Case {
    const char* text;
    Values values;
  };
  // In the setting rows `%5c` is an escaped backslash, so the first asks for the one path the
  // context knows.
  const Case cases[] = {
      {"folder \"executable\"", {"/opt/bin/Kvo"}},
      {"folder \"global\"", {"/var/data/__Global"}},
      {"folder \"library\"", {"/opt/lib"}},
      {"folder \"inspectors\"", {"/opt/lib/Inspectors"}},
      {"site folder \"Vantir\"", {"/var/data/__Global/Vantir"}},
      {"site data folder \"/var/data/Vantir\"", {"/var/data/Vantir/__Local"}},
      {"settings prefix", {"Settings\\"}},
      {"setting \"Settings%5cx\"", {"on"}},
      {"setting \"Settings%5cy\"", {}},
      {"site instance", {"41"}},
      {"sites", {"a", "b"}},
      {"current site", {"b"}},
      {"analysis date", {"1234567"}},
      {"process changes", {"7"}},
      {"library 0", {"HostApplication"}},
      {"library 2", {}},
      {"libraries", {"HostApplication", "libEngine.so"}},
      {"domain", {"example.org"}},
      {"yield and trickle and yield", {"True"}},
  };
  for (const Case& c : cases) EXPECT_EQ(e.Evaluate(c.text), c.values) << c.text;
  // These totals come from the last row alone, in which both yields and the trickle must run
  // because each left side is true. Another row that yields or trickles would change them.
  EXPECT_EQ(context.sleeps, 2);
  EXPECT_EQ(context.trickles, 1);

  // Without the groups, or without any context, each phrase fails alike.
  InspectorContext bare;
  // One expression has a context that lacks the groups and the other has none at all. The
  // FullContext is still alive here, so the failures also show that the engine asks the
  // expression's own context.
  Expression without(&bare), nowhere(nullptr);
  for (const Case& c : cases) {
    EXPECT_EQ(Thrown([&] { without.Evaluate(c.text); }), "NoInspectorContext") << c.text;
    EXPECT_EQ(Thrown([&] { nowhere.Evaluate(c.text); }), "NoInspectorContext") << c.text;
  }
  // `spin` stands outside the table because with a full context it ends only by an exception and
  // has no values to compare.
  EXPECT_EQ(Thrown([&] { without.Evaluate("spin"); }), "NoInspectorContext");
}

TEST(StandInEngineTest, SpinsOnTheInterrupterUntilItThrows) {
  FullContext context;
  Expression e(&context);
  // Prepare stands outside Thrown, so the spinning has to begin with the first fetch and not while
  // parsing or coercing.
  e.Prepare("spin");
  EXPECT_EQ(Thrown([&] { e.engine.first(e.expression); }), "DeferredAction");
  // The interrupter throws on its fourth call, and each call is reached after three questions to
  // TooSoon, which makes the twelve counted below.
  EXPECT_EQ(context.interruptingCalls, 4);
  EXPECT_EQ(context.tooSoonCalls, 12);  // every third answer lets the host throw
}

TEST(StandInEngineTest, FindsInspectorLibrariesAnewForEveryEvaluation) {
  FullContext context;
  void* library = dlopen(TEST_INSPECTOR, RTLD_NOW);
  ASSERT_NE(library, nullptr) << dlerror();
  context.libraries.resize(1);
  // The engine gets the library's handle from this entry, and finds the entry by the name set
  // beside it.
  context.libraries[0].handle = library;
  context.libraries[0].name = "libTestInspector.so";
  Expression e(&context);
  e.Prepare("inspector \"libTestInspector.so\"");
  EXPECT_EQ(e.Values(), Values{"inspected by libTestInspector.so"});
  // The name without its suffix is a prefix of the listed one and must not match.
  EXPECT_EQ(Thrown([&] { e.Evaluate("inspector \"libTestInspector\""); }), "ArgumentDoesNotExist");

  // Closed and gone from the list: the same expression finds nothing, and holds nothing.
  context.libraries.clear();
  EXPECT_EQ(dlclose(library), 0);
  EXPECT_EQ(Thrown([&] { e.Values(); }), "ArgumentDoesNotExist");
}

TEST(StandInEngineTest, CountsWhatTestsReadBack) {
  const Engine& engine = TheEngine();
  // The count covers the whole process, so the test compares against a starting value instead of
  // expecting zero.
  unsigned long live = engine.liveCount();
  {
    // The inner block ends the expression's life before the live count is read again.
    Expression e;
    EXPECT_EQ(engine.liveCount(), live + 1);
    e.Add("(1)");
    e.Add("and(2)");
    // The pieces are joined with nothing between them, so a caller must add its own space where
    // two words would otherwise run together.
    EXPECT_STREQ(engine.text(e.expression), "(1)and(2)");
    e.Prepare("1;2;3");
    EXPECT_EQ(e.Values().size(), 3u);
    // Values makes four fetches here, the last of which returns null, so only fetches that deliver
    // a value are counted.
    EXPECT_EQ(engine.fetchCount(e.expression), 3u);
    EXPECT_EQ(engine.endCount(e.expression), 1u);
    engine.reset(e.expression);
    EXPECT_STREQ(engine.text(e.expression), "");
    EXPECT_EQ(engine.fetchCount(e.expression), 0u);
    EXPECT_EQ(engine.first(e.expression), nullptr);  // nothing ended: no values
  }
  EXPECT_EQ(engine.liveCount(), live);
  // Clearing is counted for the process as well, hence the difference and not a fixed number.
  unsigned long cleared = engine.clearCount();
  engine.clearCaches(nullptr);
  EXPECT_EQ(engine.clearCount(), cleared + 1);
}

}  // namespace
