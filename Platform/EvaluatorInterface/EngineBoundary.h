// EngineBoundary: everything the evaluation engine (libEngine, loaded at run time) and its
// hosts share: the expression handle and value records, the context record's base and
// callback groups, the thirteen entry points' signatures, and the exceptions the engine
// throws. Every class is defined inline here with default visibility, so a throw in the
// engine is caught by type in the host and a cross cast finds a group across the library
// boundary. The engine never owns anything of the host's and the host nothing of the
// engine's: a value or an exception's text stays the engine's and is valid only until the
// next call on the same expression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ConstData.h"
#include "Parser.h"  // ParsingFailure, the engine's syntax error as well
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileLocation.h"

#define VYR_BOUNDARY __attribute__((visibility("default")))

// The engine's expression; only the engine knows what it holds.
struct InspectorExpression;

// One value of an expression: length bytes at data, the engine's until its next call.
struct VYR_BOUNDARY InspectorValue {
  const char* data;
  unsigned long length;
};

// What a result carried; the engine compares it to tell whether that result still holds.
struct VYR_BOUNDARY InspectionFingerprint {
  uint32_t first;
  uint32_t second;
};
constexpr InspectionFingerprint cNoFingerprint = {0, 1};
inline bool operator==(InspectionFingerprint a, InspectionFingerprint b) {
  return a.first == b.first && a.second == b.second;
}
inline bool operator!=(InspectionFingerprint a, InspectionFingerprint b) { return !(a == b); }

// The record every expression is made for. The engine reaches each callback group by a
// cross cast of it, so a host offers any subset of the groups below.
class VYR_BOUNDARY InspectorContext {
public:
  virtual ~InspectorContext() = default;
};

// How the engine is throttled and interrupted: it asks TooSoon often and, when that
// answers false, calls ThrowInterruptingEvent, which may throw an interruption.
class VYR_BOUNDARY InspectorInterrupter {
public:
  virtual ~InspectorInterrupter() = default;
  virtual bool TooSoon() = 0;
  virtual void ThrowInterruptingEvent() = 0;
};

class SiteMap;
struct InspectorSystemData;
struct InspectorSettingData;
struct HostSelectorEntry;

// The engine's own maker of a location result: given a folder and a name, it returns
// whatever it keeps of the joined location; the host's callback hands that back.
typedef void* (*InspectorLocationMaker)(const FileLocation& folder, const char* name);

// Microseconds since 1970 of the analysis being evaluated.
struct VYR_BOUNDARY InspectorAnalysisData {
  int64_t dateAnalyzed;
};

// One opened library: null handle for the host itself. The engine reads, never changes.
struct VYR_BOUNDARY InspectorLibraryEntry {
  void* handle = nullptr;
  Stringy name;
  FileLocation location;
};

// The system facts the engine asks the host for: whether a restart is pending, and who
// controls the action lock.
struct VYR_BOUNDARY InspectorSystemData {
  enum ActionLockController : uint32_t { client = 0, console = 1, nobody = 2 };
  bool pendingRestart = false;
  ActionLockController actionLockController = nobody;
};

// One action's state as the engine reads it; the engine relies on these offsets (host
// byte order). Fields the host does not fill keep what the engine passed.
struct VYR_BOUNDARY InspectorActionData {
  // Answers an action parameter's value, which lives while the action runs.
  typedef bool (*ParameterLookup)(const char* name, const char** value, unsigned long* length);

  uint8_t relevant;  // the message's flags have the relevant bit
  uint32_t id;
  int64_t dateTrue;   // microseconds since 1970
  int64_t dateFalse;  // microseconds since 1970
  uint8_t restartPending;
  uint8_t loginPending;
  uint8_t stopped;
  uint8_t status;
  uint16_t relevanceRunCount;
  uint16_t runCount;
  uint16_t scriptLine;
  int64_t startTime;  // microseconds since 1970
  uint16_t endLine;
  int64_t endTime;      // microseconds since 1970
  int64_t dateChanged;  // microseconds since 1970
  uint8_t downloadPending;
  uint8_t isActive;   // the running action
  uint32_t originId;  // only when isActive
  ParameterLookup parameterLookup;
};
static_assert(offsetof(InspectorActionData, id) == 4 && offsetof(InspectorActionData, dateTrue) == 8 &&
                  offsetof(InspectorActionData, dateFalse) == 16 &&
                  offsetof(InspectorActionData, restartPending) == 24 && offsetof(InspectorActionData, status) == 27 &&
                  offsetof(InspectorActionData, relevanceRunCount) == 28 &&
                  offsetof(InspectorActionData, scriptLine) == 32 && offsetof(InspectorActionData, startTime) == 40 &&
                  offsetof(InspectorActionData, endLine) == 48 && offsetof(InspectorActionData, endTime) == 56 &&
                  offsetof(InspectorActionData, dateChanged) == 64 &&
                  offsetof(InspectorActionData, downloadPending) == 72 &&
                  offsetof(InspectorActionData, isActive) == 73 && offsetof(InspectorActionData, originId) == 76 &&
                  offsetof(InspectorActionData, parameterLookup) == 80,
              "the engine reads the action record at these offsets");

// The callback groups, one base type each.
struct VYR_BOUNDARY InspectorStorageCallbacks {
  const FileLocation& (*GetExecutableLocation)() = nullptr;
  const FileLocation& (*GetGlobalLocation)() = nullptr;
  const FileLocation& (*GetLibLocation)() = nullptr;
  const FileLocation& (*GetInspectLocation)() = nullptr;
  void* (*InspectorSiteAdviceLocation)(InspectorLocationMaker, const char* siteName) = nullptr;
  void* (*InspectorSiteDataLocation)(InspectorLocationMaker, const FileLocation& siteFolder) = nullptr;
  void* (*InspectorProfileLocation)(InspectorLocationMaker, const SiteMap& site) = nullptr;
  void* (*InspectorProfileFileLocation)(InspectorLocationMaker, const SiteMap& site) = nullptr;
  const char* (*InspectorSettings)() = nullptr;
};

struct VYR_BOUNDARY InspectorSiteCallbacks {
  const SiteMap* (*GetSiteMapList)() = nullptr;
  const SiteMap* (*GetCurrentSiteMap)() = nullptr;
  unsigned long (*GetSiteMapInstance)() = nullptr;
};

struct VYR_BOUNDARY InspectorActionCallbacks {
  bool (*GetActiveActionData)(InspectorActionData*) = nullptr;
  bool (*GetCurrentActionData)(InspectorActionData*) = nullptr;
  bool (*GetActionDataById)(unsigned long id, InspectorActionData*, void (*)()) = nullptr;
};

struct VYR_BOUNDARY InspectorAnalysisCallbacks {
  bool (*GetCurrentAnalysisData)(InspectorAnalysisData*) = nullptr;
};

struct VYR_BOUNDARY InspectorHookCallbacks {
  void (*InspectorSleepCallback)(InspectorContext*) = nullptr;
  void (*InspectorTrickleCallback)(InspectorContext*) = nullptr;
};

// The name buffers of the process callbacks hold cInspectorProcessNameBytes bytes.
constexpr unsigned cInspectorProcessNameBytes = 1024;
struct VYR_BOUNDARY InspectorProcessCallbacks {
  bool (*GetInspectorProcessName)(unsigned long index, char* out) = nullptr;
  bool (*GetInspectorProcessByName)(const char* name, unsigned long length, char* out) = nullptr;
  bool (*GetInspectorProcessActive)(unsigned long index) = nullptr;
  bool (*GetInspectorProcessActiveByName)(const char* name, unsigned long length, char* out) = nullptr;
  unsigned long (*GetProcessTableChangeCount)() = nullptr;
};

struct VYR_BOUNDARY InspectorLibraryCallbacks {
  const InspectorLibraryEntry* (*FindInspectorLibraryByName)(const char* name, unsigned long length) = nullptr;
  const InspectorLibraryEntry* (*GetInspectorLibraryByIndex)(unsigned long index) = nullptr;
};

struct VYR_BOUNDARY InspectorSystemCallbacks {
  bool (*GetInspectorSystemData)(InspectorSystemData*) = nullptr;
};

struct VYR_BOUNDARY InspectorDomainCallbacks {
  bool (*GetDnsDomainName)(char** out, char* (*allocate)(unsigned long)) = nullptr;
};

struct VYR_BOUNDARY InspectorSettingCallbacks {
  bool (*GetSettingData)(const char* path, InspectorSettingData&) = nullptr;
  bool (*GetNextSettingData)(const char* prefix, int& cursor, InspectorSettingData&) = nullptr;
};

class VYR_BOUNDARY InspectorRelayCallbacks {
public:
  virtual ~InspectorRelayCallbacks() = default;
  virtual const HostSelectorEntry& SelectedHostSelectorEntry() = 0;
};

// The entry points, looked up by these names in this order.
extern "C" {
typedef InspectorExpression* (*CreateNewInspectorExpressionEntry)(InspectorContext*);
typedef void (*DeleteInspectorExpressionEntry)(InspectorExpression*);
typedef void (*AddTextToInspectorExpressionEntry)(InspectorExpression*, const char* text, unsigned long length);
typedef void (*EndTextOfInspectorExpressionEntry)(InspectorExpression*);
typedef void (*CoerceInspectorExpressionEntry)(InspectorExpression*, const char* typeName, const char* sameTypeName);
typedef const InspectorValue* (*ValueOfInspectorExpressionEntry)(InspectorExpression*);
typedef const InspectorValue* (*ValueOfInspectorExpressionWithFingerprintEntry)(InspectorExpression*,
                                                                                InspectionFingerprint*);
typedef bool (*InspectorExpressionSeemsUnchangedEntry)(InspectorExpression*, InspectionFingerprint);
typedef void (*ResetInspectorExpressionEntry)(InspectorExpression*);
typedef void (*ClearInspectorCachesEntry)(InspectorContext*);
typedef bool (*IsInspectorExpressionPluralEntry)(InspectorExpression*);
}

constexpr unsigned cEngineEntryPointCount = 13;
constexpr const char* cEngineEntryPointNames[cEngineEntryPointCount] = {
    "Create_New_Inspector_Expression",
    "Delete_Inspector_Expression",
    "Add_Text_To_Inspector_Expression",
    "End_Text_Of_Inspector_Expression",
    "Coerce_Inspector_Expression",
    "First_Value_Of_Inspector_Expression",
    "Next_Value_Of_Inspector_Expression",
    "First_Value_Of_Inspector_Expression_With_Fingerprint",
    "Next_Value_Of_Inspector_Expression_With_Fingerprint",
    "Inspector_Expression_Seems_Unchanged",
    "Reset_Inspector_Expression",
    "Clear_Inspector_Caches",
    "Is_Inspector_Expression_Plural",
};

// The engine's failures. Parsing stage: the text or its end; coercion stage: the
// conversion; evaluation stage: the values. std::bad_alloc may come from any stage.
VYR_EXCEPTION_CLASS(SingularExpressionRequired);
VYR_EXCEPTION_CLASS(BooleanExpressionRequired);
VYR_EXCEPTION_CLASS(IncompatibleTypes);
VYR_EXCEPTION_CLASS(ItUsedWithoutWhose);
VYR_EXCEPTION_CLASS(WordTooLong);
VYR_EXCEPTION_CLASS(PhraseTooLong);
VYR_EXCEPTION_CLASS(StringConstantTooLong);
VYR_EXCEPTION_CLASS(UnfinishedStringConstant);
VYR_EXCEPTION_CLASS(StringEncodingError);
VYR_EXCEPTION_CLASS(IntegerConstantTooLarge);
VYR_EXCEPTION_CLASS(InvalidOperator);
VYR_EXCEPTION_CLASS(UnexpectedCharacter);
VYR_EXCEPTION_CLASS(ArgumentDoesNotExist);
VYR_EXCEPTION_CLASS(ArgumentNotUnique);
VYR_EXCEPTION_CLASS(ValueNotConverted);
VYR_EXCEPTION_CLASS(NoInspectorContext);
VYR_EXCEPTION_CLASS(NoSuchObject);

// An operator applied where it is not defined; its text is operatorText.Consumed().
class VYR_BOUNDARY OperationNotDefined {
public:
  OperationNotDefined() = default;
  explicit OperationNotDefined(ConstData text) : operatorText(text) { operatorText.Advance(text.Length()); }
  ConstBuffer operatorText;
};

// A conversion that does not give the type asked for; the host reads only typeName.
class VYR_BOUNDARY ConversionHasWrongType {
public:
  ConversionHasWrongType() = default;
  explicit ConversionHasWrongType(ConstData typeName) : typeName(typeName) {}
  unsigned long reserved = 0;
  ConstData typeName;
};

// An error an inspector raises with a text of its own; the text is cut to its room.
class VYR_BOUNDARY UserDefinedInspectionError {
public:
  static constexpr uint32_t cTextBytes = 256;
  UserDefinedInspectionError() = default;
  explicit UserDefinedInspectionError(ConstData message) {
    length = static_cast<uint32_t>(message.Length() < cTextBytes ? message.Length() : cTextBytes);
    if (length) std::memcpy(text, message.Start(), length);
  }
  // The bytes of the text; a length beyond the room is not believed.
  ConstData Text() const { return ConstData(text, length < cTextBytes ? length : cTextBytes); }
  uint32_t length = 0;
  char text[cTextBytes] = {};
};

// An evaluation ended from outside (a stop, a waiting command). DeferredAction is the
// family the host raises from its callbacks; the agent's own interruption derives from it.
class VYR_BOUNDARY InspectorInterruption {};
class VYR_BOUNDARY DeferredAction : public InspectorInterruption {};
