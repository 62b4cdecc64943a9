// The stand-in engine's small relevance language: a lexer and recursive-descent parser
// that turn an expression's text into a typed tree, and the tree's evaluation. Types are
// checked while parsing, so a wrong operand fails at the parsing stage as the host expects.
//
//   expression  := conditional (";" conditional)*           plural when ";" appears
//   conditional := "if" conditional "then" conditional "else" conditional | disjunction
//   disjunction := conjunction ("or" conjunction)*
//   conjunction := negation ("and" negation)*
//   negation    := "not" negation | relation
//   relation    := joining [("=" | "<" | ">") joining]
//   joining     := counting ("&" counting)*                  "&" joins strings
//   counting    := "number" "of" counting | primary
//   primary     := integer | "string with %XX" | true | false | "(" expression ")" | phrase
//
// Phrases reach the host through the context's callback groups (folder "global",
// site folder "name", site instance, sites, current site, setting "path", library 0,
// libraries, inspector "module", process changes, domain, analysis date, yield,
// trickle...), answer the two service questions ("exists main gather service",
// "exists relay service") from the stand-in's own setting (see ServiceAnswer), or test
// the host: raise "stage:Type[:text]" throws at that stage, spin asks the interrupter
// until it throws, nothing and empty give no value.
// The tree owns its nodes; an Evaluation borrows the context and the expression's
// storage for the texts that thrown exceptions point into.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/EvaluatorInterface/EngineBoundary.h"

namespace stand_in {

constexpr size_t cMaxWordBytes = 64;             // longer words: WordTooLong
constexpr size_t cMaxStringBytes = 1 << 20;      // longer string constants: StringConstantTooLong
constexpr size_t cMaxExpressionBytes = 4 << 20;  // longer texts: PhraseTooLong
constexpr unsigned cMaxNesting = 200;            // deeper nesting: PhraseTooLong

enum class Kind : unsigned char { boolean, integer, string, any };

struct Type {
  Kind kind;
  bool plural;
};

struct Value {
  Kind kind = Kind::string;
  bool truth = false;
  int64_t number = 0;
  std::string text;
};

// What one evaluation may use: the context the expression was made for, and texts that
// must outlive a throw (they belong to the expression).
struct Evaluation {
  InspectorContext* context;
  std::string& thrownText;
};

class Node {
public:
  explicit Node(Type type) : type(type) {}
  virtual ~Node() = default;
  // Appends the node's values.
  virtual void Evaluate(Evaluation& evaluation, std::vector<Value>& out) const = 0;
  const Type type;
};

// The parsed text. A plural top level keeps its items apart so the values of each are
// computed only when they are fetched.
struct Tree {
  std::unique_ptr<Node> root;
  std::vector<const Node*> items;  // the top level's ";" items, or the root alone
  // The argument of the first raise phrase of the coercion stage, if any.
  bool raisesAtCoercion = false;
  std::string coercionRaise;
};

// Parses the text; throws the parsing stage's exceptions (raise phrases of that stage
// throw from here, with their texts kept in thrownText).
Tree Parse(const std::string& text, std::string& thrownText);

// Throws the exception a raise phrase names: "Type" or "Type:text" (the text fills the
// fields that carry one). An unknown name throws a type no host knows.
[[noreturn]] void Raise(const std::string& instruction, std::string& thrownText);

// The stand-in's setting for the service questions: this computer runs the root server's
// gather service, or a relay service. Read at every evaluation from the environment
// variables cMainGatherServiceVariable and cRelayServiceVariable ("True", in any case,
// means yes; anything else or none, no), unless a test has set an answer.
enum class Service : unsigned char { mainGather, relay };
constexpr const char* cMainGatherServiceVariable = "VYRStandInMainGatherService";
constexpr const char* cRelayServiceVariable = "VYRStandInRelayService";
bool ServiceAnswer(Service service);
// For tests: 1 yes, 0 no, -1 back to the environment.
void SetServiceAnswer(Service service, int answer);

// A value as the coercion gives it: one byte 1 or 0 for "boolean", else its text.
std::string Coerced(const Value& value, bool asBoolean);

}  // namespace stand_in
