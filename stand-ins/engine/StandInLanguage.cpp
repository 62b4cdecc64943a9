/*
 * Parses short expressions into a tree of typed nodes and evaluates that tree against callback
 * groups supplied by a host. Text flows one lexeme at a time into a recursive-descent parser with
 * one method per precedence level, which checks kinds and plurality while it builds nodes. Parse
 * must finish before evaluation starts; nodes then append their values to a vector, and host
 * phrases find their group through the evaluation's context at that moment. Both phases report
 * failure by throwing, and a raise phrase picks its exception by name while its message goes into
 * a string owned by the caller. The service answers are process-wide state, read on each
 * evaluation.
 */
#include "stand-ins/engine/StandInLanguage.h"

#include <dlfcn.h>

#include <strings.h>

#include <cstdlib>
#include <functional>
#include <new>

#include "Platform/RelevanceEvaluation/Sites/SiteMap.h"        // the records the site group hands out
#include "Platform/Universe/HostSelector/HostSelectorEntry.h"  // the relay group's record
#include "VYRClient/Settings/SettingsManager.h"                // InspectorSettingData, the settings group's record

namespace stand_in {

namespace {

// ---------------------------------------------------------------- lexing

enum class Token { end, integer, string, word, punctuation };

// The token says which other field counts. A default Lexeme is an end token, which is how Next
// reports that the text has run out.
struct Lexeme {
  Token token = Token::end;
  int64_t number = 0;
  std::string text;  // the decoded string, or the word in lower case
  char punctuation = 0;
};

// Digits are not letters here, so "a1" lexes as the word "a" followed by the integer 1.
bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The -1 result lets String treat a wrong digit and a missing digit with the same test.
int HexValue(unsigned char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Holds only a reference to the text and a position, so the text must outlive the lexer. Nothing
// is read ahead here; the parser keeps the one lexeme of lookahead.
class Lexer {
public:
  explicit Lexer(const std::string& text) : text(text) {}

  // The first byte that is not blank decides the kind of lexeme. At the end of the text the
  // position no longer moves, so further calls keep returning the end token.
  Lexeme Next() {
    while (at < text.size() && IsBlank(static_cast<unsigned char>(text[at]))) ++at;
    Lexeme lexeme;
    if (at == text.size()) return lexeme;
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (IsDigit(c)) return Integer();
    if (c == '"') return String();
    if (IsLetter(c)) return Word();
    // Control and non-ASCII bytes get a different error from printable characters that start no
    // lexeme, such as '+', which reach InvalidOperator below. This concerns only the start of a
    // lexeme: inside a quoted string such bytes are accepted.
    if (c >= 0x80 || c < 0x20 || c == 0x7F) throw UnexpectedCharacter();
    // Operators are one character long, so "<=" arrives as two lexemes, and the parser then fails
    // on the '=' where it wants an operand.
    static const char cOperators[] = "();&=<>";
    for (const char* op = cOperators; *op; ++op) {
      if (c == static_cast<unsigned char>(*op)) {
        ++at;
        lexeme.token = Token::punctuation;
        lexeme.punctuation = *op;
        return lexeme;
      }
    }
    throw InvalidOperator();
  }

private:
  Lexeme Integer() {
    Lexeme lexeme;
    lexeme.token = Token::integer;
    uint64_t value = 0;
    while (at < text.size() && IsDigit(static_cast<unsigned char>(text[at]))) {
      unsigned digit = static_cast<unsigned>(text[at++] - '0');
      // Tests before multiplying, so the value never passes INT64_MAX. With 922337203685477580
      // read so far, a 7 gives the limit 922337203685477580 and is accepted, while an 8 lowers the
      // limit to 922337203685477579 and throws. There is no sign to read: '-' is not an operator
      // here.
      if (value > (uint64_t(INT64_MAX) - digit) / 10) throw IntegerConstantTooLarge();
      value = value * 10 + digit;
    }
    lexeme.number = static_cast<int64_t>(value);
    return lexeme;
  }

  Lexeme String() {
    Lexeme lexeme;
    lexeme.token = Token::string;
    ++at;  // the opening quotation mark
    for (;;) {
      if (at == text.size()) throw UnfinishedStringConstant();
      char c = text[at++];
      // The closing quotation mark is recognised before decoding, so a quotation mark inside a
      // string has to be written as %22.
      if (c == '"') return lexeme;
      if (c == '%') {
        // A digit beyond the end of the text counts as -1, so a cut-off escape throws instead of
        // reading past the end. For "%41" the digits 4 and 1 give 4 * 16 + 1 = 65, the letter A.
        int high = at < text.size() ? HexValue(static_cast<unsigned char>(text[at])) : -1;
        int low = at + 1 < text.size() ? HexValue(static_cast<unsigned char>(text[at + 1])) : -1;
        if (high < 0 || low < 0) throw StringEncodingError();
        c = static_cast<char>(high * 16 + low);
        at += 2;
      }
      // The limit counts decoded bytes, so "%41" uses up one. A string of exactly cMaxStringBytes
      // passes, because only the next byte triggers the throw.
      if (lexeme.text.size() == cMaxStringBytes) throw StringConstantTooLong();
      lexeme.text += c;
    }
  }

  Lexeme Word() {
    Lexeme lexeme;
    lexeme.token = Token::word;
    while (at < text.size() && IsLetter(static_cast<unsigned char>(text[at]))) {
      if (lexeme.text.size() == cMaxWordBytes) throw WordTooLong();
      char c = text[at++];
      // Words are folded to lower case, which makes keywords and field names case-insensitive.
      // String constants keep their case.
      lexeme.text += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lexeme;
  }

  const std::string& text;
  size_t at = 0;
};

// ---------------------------------------------------------------- nodes

bool Compatible(Kind a, Kind b) { return a == b || a == Kind::any || b == Kind::any; }
// Call it only after Compatible has accepted the pair: for two different concrete kinds it would
// simply return the first.
Kind Joined(Kind a, Kind b) { return a == Kind::any ? b : a; }

using NodePointer = std::unique_ptr<Node>;
using Body = std::function<void(Evaluation&, std::vector<Value>&)>;

// The one value of a singular operand; none is an error once a value is needed.
Value SingularValue(const Node& node, Evaluation& evaluation) {
  std::vector<Value> values;
  node.Evaluate(evaluation, values);
  if (values.empty()) throw ArgumentDoesNotExist();
  // Further values would be dropped, but the operators that call this refuse plural operands while
  // parsing.
  return values.front();
}

// This helper and the two after it set the kind together with its matching field. Readers such as
// Coerced choose the field by the kind, so the two have to agree.
Value BooleanValue(bool truth) {
  Value value;
  value.kind = Kind::boolean;
  value.truth = truth;
  return value;
}
Value IntegerValue(int64_t number) {
  Value value;
  value.kind = Kind::integer;
  value.number = number;
  return value;
}
Value StringValue(std::string text) {
  Value value;
  value.kind = Kind::string;
  value.text = std::move(text);
  return value;
}

class Literal : public Node {
public:
  // The base class is initialised before the member, so the kind is read before the value is moved
  // away.
  explicit Literal(Value value) : Node({value.kind, false}), value(std::move(value)) {}
  void Evaluate(Evaluation&, std::vector<Value>& out) const override { out.push_back(value); }

private:
  Value value;
};

// A node whose work is a function: the phrases and the operators.
class Computed : public Node {
public:
  Computed(Type type, Body body) : Node(type), body(std::move(body)) {}
  void Evaluate(Evaluation& evaluation, std::vector<Value>& out) const override { body(evaluation, out); }

private:
  Body body;
};

// Appends the values of its items in order, without marking where one item ends and the next
// begins. An item with no value leaves no gap.
class Plural : public Node {
public:
  Plural(Kind kind, std::vector<NodePointer> items) : Node({kind, true}), items(std::move(items)) {}
  void Evaluate(Evaluation& evaluation, std::vector<Value>& out) const override {
    for (const NodePointer& item : items) item->Evaluate(evaluation, out);
  }
  // Public so that Parse can list the items. Ownership stays here; the tree's list holds plain
  // pointers to these nodes.
  std::vector<NodePointer> items;
};

// The context may implement any number of callback groups, and the cast finds the wanted one at
// run time. A null context and a context without the group both end in NoInspectorContext. The
// lookup is repeated for each evaluation, so one tree can be evaluated with different contexts.
template <class Group>
Group& Reach(Evaluation& evaluation) {
  Group* group = dynamic_cast<Group*>(evaluation.context);
  if (group == nullptr) throw NoInspectorContext();
  return *group;
}

// Returns the pointer it has checked, so the call can follow directly. A group that leaves a
// callback null thus fails like a group that is absent.
template <class Function>
Function Callback(Function function) {
  if (function == nullptr) throw NoInspectorContext();
  return function;
}

// The engine's location maker: the host hands back what this returns.
void* MakeLocationText(const FileLocation& folder, const char* name) {
  // The string is owned by whoever receives the pointer, until TakeLocationText takes it back. A
  // null name gives the folder path with a trailing slash.
  return new std::string(std::string(folder.FullPathName()) + "/" + (name ? name : ""));
}
// Accepts only a pointer made by MakeLocationText, and only once, since the string is deleted
// after its text has been copied out. A null pointer means the host made no location.
std::string TakeLocationText(void* made) {
  std::unique_ptr<std::string> text(static_cast<std::string*>(made));
  if (!text) throw ArgumentDoesNotExist();
  return *text;
}

// Indexed by Service. -1 means that no answer is set and the environment decides; 0 and 1 are set
// answers.
int serviceAnswers[2] = {-1, -1};

// malloc may return null for a size of zero, which would look like a failure, so at least one byte
// is requested. The memory has to come from malloc because the domain phrase releases it with
// free.
char* AllocateForHost(unsigned long bytes) { return static_cast<char*>(std::malloc(bytes ? bytes : 1)); }

// ---------------------------------------------------------------- parsing

class TextParser {
public:
  // Reads the first lexeme at once, so from here on current is always the next lexeme not yet
  // consumed. A lexical error can therefore be thrown by the constructor itself.
  TextParser(const std::string& text, std::string& thrownText, Tree& tree)
      : lexer(text), thrownText(thrownText), tree(tree) {
    Advance();
  }

  // Parses a list separated by semicolons. A single item is returned unwrapped and so stays
  // singular. The kind narrows along the way: in nothing; 1; "a" it goes from any to integer, and
  // the string then throws IncompatibleTypes.
  NodePointer Expression() {
    NodePointer first = Conditional();
    if (!IsPunctuation(';')) return first;
    Kind kind = first->type.kind;
    std::vector<NodePointer> items;
    items.push_back(std::move(first));
    while (IsPunctuation(';')) {
      Advance();
      NodePointer next = Conditional();
      if (!Compatible(kind, next->type.kind)) throw IncompatibleTypes();
      kind = Joined(kind, next->type.kind);
      items.push_back(std::move(next));
    }
    return NodePointer(new Plural(kind, std::move(items)));
  }

  // Expression stops at the first lexeme it cannot use, so for "1 2" it returns the 1 and this
  // check is what rejects the rest.
  void ExpectEnd() {
    if (current.token != Token::end) throw ParsingFailure();
  }

private:
  // Bounds the recursion, so a deeply nested text fails instead of exhausting the stack.
  class Nesting {
  public:
    explicit Nesting(unsigned& depth) : depth(depth) {
      // Conditional, Negation and Counting each hold one level, so every pair of parentheses costs
      // three: "1" reaches depth 3 and "((1))" reaches 9.
      if (++depth > cMaxNesting) throw PhraseTooLong();
    }
    ~Nesting() { --depth; }

  private:
    unsigned& depth;
  };

  void Advance() { current = lexer.Next(); }
  bool IsWord(const char* word) const { return current.token == Token::word && current.text == word; }
  bool IsPunctuation(char c) const { return current.token == Token::punctuation && current.punctuation == c; }
  void ExpectWord(const char* word) {
    if (!IsWord(word)) throw ParsingFailure();
    Advance();
  }
  std::string ExpectString() {
    if (current.token != Token::string) throw ParsingFailure();
    // Copied before Advance, which overwrites current.
    std::string text = current.text;
    Advance();
    return text;
  }
  int64_t ExpectInteger() {
    if (current.token != Token::integer) throw ParsingFailure();
    int64_t number = current.number;
    Advance();
    return number;
  }

  static void RequireBoolean(const Node& node) {
    if (node.type.plural) throw SingularExpressionRequired();
    // Kind any passes as boolean, so "not nothing" parses and fails only at evaluation, when
    // SingularValue finds no value.
    if (!Compatible(node.type.kind, Kind::boolean)) throw BooleanExpressionRequired();
  }
  static void RequireSingular(const Node& node) {
    if (node.type.plural) throw SingularExpressionRequired();
  }

  // Binds loosest of all but the semicolon: "if true then 1 else 2; 3" is a list of two items, and
  // a list inside a branch needs parentheses. Only the chosen branch is evaluated, so an error in
  // the other one goes unseen.
  NodePointer Conditional() {
    Nesting nesting(depth);
    if (!IsWord("if")) return Disjunction();
    Advance();
    NodePointer condition = Conditional();
    RequireBoolean(*condition);
    ExpectWord("then");
    NodePointer yes = Conditional();
    ExpectWord("else");
    NodePointer no = Conditional();
    if (!Compatible(yes->type.kind, no->type.kind)) throw IncompatibleTypes();
    // The type must be fixed before anyone knows which branch will run, so the result is plural if
    // either branch is, and a branch of kind any takes the kind of the other.
    Type type = {Joined(yes->type.kind, no->type.kind), yes->type.plural || no->type.plural};
    // std::function requires a copyable callable, and a lambda holding unique_ptr is not one. The
    // operands therefore move into shared_ptr, and the captures keep them alive as long as the
    // node.
    std::shared_ptr<Node> c(std::move(condition)), y(std::move(yes)), n(std::move(no));
    return NodePointer(new Computed(type, [c, y, n](Evaluation& e, std::vector<Value>& out) {
      (SingularValue(*c, e).truth ? y : n)->Evaluate(e, out);
    }));
  }

  // "or" binds looser than "and": "true or false and false" groups as true or (false and false)
  // and gives true. Operators of the same level group from the left.
  NodePointer Disjunction() {
    NodePointer left = Conjunction();
    while (IsWord("or")) {
      Advance();
      left = Logical(std::move(left), Conjunction(), true);
    }
    return left;
  }

  NodePointer Conjunction() {
    NodePointer left = Negation();
    while (IsWord("and")) {
      Advance();
      left = Logical(std::move(left), Negation(), false);
    }
    return left;
  }

  // "or" stops at the first true operand, "and" at the first false one.
  static NodePointer Logical(NodePointer left, NodePointer right, bool isOr) {
    RequireBoolean(*left);
    RequireBoolean(*right);
    std::shared_ptr<Node> l(std::move(left)), r(std::move(right));
    return NodePointer(new Computed({Kind::boolean, false}, [l, r, isOr](Evaluation& e, std::vector<Value>& out) {
      bool truth = SingularValue(*l, e).truth;
      // For "or" the right side runs only when the left is false, for "and" only when it is true;
      // in both cases that is when truth differs from isOr. A skipped operand can neither throw
      // nor call the host.
      if (truth != isOr) truth = SingularValue(*r, e).truth;
      out.push_back(BooleanValue(truth));
    }));
  }

  // "not" takes a whole relation as its operand, so "not 1 = 2" means not (1 = 2) and is true. It
  // calls itself for "not not", which is why it holds a nesting level.
  NodePointer Negation() {
    Nesting nesting(depth);
    if (!IsWord("not")) return Relation();
    Advance();
    NodePointer operand = Negation();
    RequireBoolean(*operand);
    std::shared_ptr<Node> o(std::move(operand));
    return NodePointer(new Computed({Kind::boolean, false}, [o](Evaluation& e, std::vector<Value>& out) {
      out.push_back(BooleanValue(!SingularValue(*o, e).truth));
    }));
  }

  // Accepts at most one comparison. In "1 < 2 < 3" the second '<' is left over and ends in a
  // ParsingFailure further up.
  NodePointer Relation() {
    NodePointer left = Joining();
    if (!IsPunctuation('=') && !IsPunctuation('<') && !IsPunctuation('>')) return left;
    char op = current.punctuation;
    Advance();
    NodePointer right = Joining();
    RequireSingular(*left);
    RequireSingular(*right);
    if (!Compatible(left->type.kind, right->type.kind)) throw IncompatibleTypes();
    Kind kind = Joined(left->type.kind, right->type.kind);
    // Booleans can be tested for equality but have no order.
    if (op != '=' && kind == Kind::boolean) throw OperationNotDefined(op == '<' ? "<" : ">");
    std::shared_ptr<Node> l(std::move(left)), r(std::move(right));
    return NodePointer(new Computed({Kind::boolean, false}, [l, r, op](Evaluation& e, std::vector<Value>& out) {
      Value a = SingularValue(*l, e), b = SingularValue(*r, e);
      // Becomes negative, zero or positive, like a three-way comparison. For booleans it only
      // tells equal from different, which suffices because '=' is the sole operator that gets here
      // with them. Strings compare byte by byte, so "10" is less than "9" and "B" is less than
      // "a".
      int order;
      if (a.kind == Kind::integer)
        order = a.number < b.number ? -1 : a.number > b.number;
      else if (a.kind == Kind::boolean)
        order = a.truth != b.truth;
      else
        order = a.text.compare(b.text) < 0 ? -1 : a.text.compare(b.text) > 0;
      out.push_back(BooleanValue(op == '=' ? order == 0 : op == '<' ? order < 0 : order > 0));
    }));
  }

  // Binds tighter than a comparison, so "a" & "b" = "ab" compares the joined text. Integers are
  // not converted: 1 & "a" throws OperationNotDefined.
  NodePointer Joining() {
    NodePointer left = Counting();
    while (IsPunctuation('&')) {
      Advance();
      NodePointer right = Counting();
      RequireSingular(*left);
      RequireSingular(*right);
      if (!Compatible(left->type.kind, Kind::string) || !Compatible(right->type.kind, Kind::string))
        throw OperationNotDefined("&");
      std::shared_ptr<Node> l(std::move(left)), r(std::move(right));
      left = NodePointer(new Computed({Kind::string, false}, [l, r](Evaluation& e, std::vector<Value>& out) {
        Value a = SingularValue(*l, e);
        out.push_back(StringValue(a.text + SingularValue(*r, e).text));
      }));
    }
    return left;
  }

  // The operand is another Counting, so "number of (1; 2) = 2" counts first and then compares,
  // giving true. Singular and plural operands are both accepted, and "number of nothing" is 0,
  // because an empty result is no error here.
  NodePointer Counting() {
    Nesting nesting(depth);
    if (!IsWord("number")) return Primary();
    Advance();
    ExpectWord("of");
    std::shared_ptr<Node> o(Counting());
    return NodePointer(new Computed({Kind::integer, false}, [o](Evaluation& e, std::vector<Value>& out) {
      std::vector<Value> values;
      o->Evaluate(e, values);
      out.push_back(IntegerValue(static_cast<int64_t>(values.size())));
    }));
  }

  NodePointer Primary() {
    switch (current.token) {
      case Token::end:
        throw ParsingFailure();
      case Token::integer:
        return NodePointer(new Literal(IntegerValue(ExpectInteger())));
      case Token::string:
        return NodePointer(new Literal(StringValue(ExpectString())));
      case Token::punctuation: {
        if (!IsPunctuation('(')) throw ParsingFailure();
        Advance();
        // Starts again at the loosest level, and the inner node is returned without a wrapper, so
        // a list in parentheses keeps its plural type.
        NodePointer inner = Expression();
        if (!IsPunctuation(')')) throw ParsingFailure();
        Advance();
        return inner;
      }
      case Token::word:
        break;
    }
    // Copied before Advance replaces current. Phrase is then entered with current on the lexeme
    // after the word.
    std::string word = current.text;
    Advance();
    if (word == "true" || word == "false") return NodePointer(new Literal(BooleanValue(word == "true")));
    return Phrase(word);
  }

  static NodePointer Make(Type type, Body body) { return NodePointer(new Computed(type, std::move(body))); }

  // Each branch consumes its own arguments now and returns a node that asks the host later, so
  // parsing needs no context. Misspelt phrases fail here, while missing groups or callbacks fail
  // at evaluation. A phrase whose host has no answer usually appends nothing, which becomes
  // ArgumentDoesNotExist only where a single value is needed.
  NodePointer Phrase(const std::string& word) {
    const Type cString = {Kind::string, false}, cInteger = {Kind::integer, false}, cBoolean = {Kind::boolean, false};
    if (word == "raise") return RaisePhrase(ExpectString());
    if (word == "spin") {
      // Asks TooSoon until it says no, then lets the host throw; only a throw ends it.
      return Make({Kind::any, false}, [](Evaluation& e, std::vector<Value>&) {
        InspectorInterrupter& interrupter = Reach<InspectorInterrupter>(e);
        for (;;) {
          if (!interrupter.TooSoon()) interrupter.ThrowInterruptingEvent();
        }
      });
    }
    // No value, of any type, singular or plural.
    if (word == "nothing") return Make({Kind::any, false}, [](Evaluation&, std::vector<Value>&) {});
    // Differs from "nothing" in type only: "not empty" is refused while parsing, whereas "not
    // nothing" parses.
    if (word == "empty") return Make({Kind::any, true}, [](Evaluation&, std::vector<Value>&) {});
    if (word == "exists") return ServicePhrase();
    if (word == "folder") return FolderPhrase(ExpectString());
    if (word == "site") return SitePhrase();
    if (word == "sites") {
      return Make({Kind::string, true}, [](Evaluation& e, std::vector<Value>& out) {
        // Follows the host's linked list up to a null next pointer. An empty list gives no values.
        for (const SiteMap* map = Callback(Reach<InspectorSiteCallbacks>(e).GetSiteMapList)(); map; map = map->next)
          out.push_back(StringValue(map->name.GetText()));
      });
    }
    // Has to come before the plain "current" below, which insists on the word "site".
    if (word == "current" && IsWord("action")) {
      Advance();
      return ActionPhrase(ActionSource::current, 0);
    }
    if (word == "current") {
      ExpectWord("site");
      return Make(cString, [](Evaluation& e, std::vector<Value>& out) {
        if (const SiteMap* map = Callback(Reach<InspectorSiteCallbacks>(e).GetCurrentSiteMap)())
          out.push_back(StringValue(map->name.GetText()));
      });
    }
    if (word == "settings") {
      ExpectWord("prefix");
      return Make(cString, [](Evaluation& e, std::vector<Value>& out) {
        const char* prefix = Callback(Reach<InspectorStorageCallbacks>(e).InspectorSettings)();
        out.push_back(StringValue(prefix ? prefix : ""));
      });
    }
    if (word == "setting") {
      std::string path = ExpectString();
      return Make(cString, [path](Evaluation& e, std::vector<Value>& out) {
        InspectorSettingData data;
        // A refused lookup and a setting without a value both give no value instead of an empty
        // string.
        if (Callback(Reach<InspectorSettingCallbacks>(e).GetSettingData)(path.c_str(), data) && data.value)
          out.push_back(StringValue(data.value));
      });
    }
    if (word == "process") {
      ExpectWord("changes");
      return Make(cInteger, [](Evaluation& e, std::vector<Value>& out) {
        unsigned long count = Callback(Reach<InspectorProcessCallbacks>(e).GetProcessTableChangeCount)();
        out.push_back(IntegerValue(static_cast<int64_t>(count)));
      });
    }
    if (word == "library") {
      int64_t index = ExpectInteger();
      return Make(cString, [index](Evaluation& e, std::vector<Value>& out) {
        const InspectorLibraryEntry* entry =
            Callback(Reach<InspectorLibraryCallbacks>(e).GetInspectorLibraryByIndex)(static_cast<unsigned long>(index));
        if (entry) out.push_back(StringValue(entry->name.GetText()));
      });
    }
    if (word == "libraries") {
      return Make({Kind::string, true}, [](Evaluation& e, std::vector<Value>& out) {
        auto byIndex = Callback(Reach<InspectorLibraryCallbacks>(e).GetInspectorLibraryByIndex);
        // The number of libraries is not asked for: the index rises from 0 until the host returns
        // a null entry.
        for (unsigned long i = 0; const InspectorLibraryEntry* entry = byIndex(i); ++i)
          out.push_back(StringValue(entry->name.GetText()));
      });
    }
    if (word == "inspector") return InspectorPhrase(ExpectString());
    if (word == "domain") {
      return Make(cString, [](Evaluation& e, std::vector<Value>& out) {
        char* name = nullptr;
        // The host gets the allocator along with the place to store the name, so the buffer it
        // fills belongs to this phrase afterwards.
        if (!Callback(Reach<InspectorDomainCallbacks>(e).GetDnsDomainName)(&name, AllocateForHost) || !name) return;
        out.push_back(StringValue(name));
        // The value already holds its own copy of the text, and free matches the malloc in
        // AllocateForHost.
        std::free(name);
      });
    }
    if (word == "analysis") {
      ExpectWord("date");
      return Make(cInteger, [](Evaluation& e, std::vector<Value>& out) {
        InspectorAnalysisData data = {0};
        if (Callback(Reach<InspectorAnalysisCallbacks>(e).GetCurrentAnalysisData)(&data))
          out.push_back(IntegerValue(data.dateAnalyzed));
      });
    }
    if (word == "active") {
      ExpectWord("action");
      return ActionPhrase(ActionSource::active, 0);
    }
    if (word == "action") {
      const int64_t id = ExpectInteger();
      return ActionPhrase(ActionSource::byId, static_cast<unsigned long>(id));
    }
    if (word == "parameter") {
      std::string name = ExpectString();
      return Make({Kind::string, false}, [name](Evaluation& e, std::vector<Value>& out) {
        InspectorActionData data = {};
        // The lookup function is part of the active action's record, so that record must be
        // fetched first. Without an active action or a lookup function there is no value.
        if (!Callback(Reach<InspectorActionCallbacks>(e).GetActiveActionData)(&data) || data.parameterLookup == nullptr)
          return;
        const char* value = nullptr;
        unsigned long length = 0;
        if (data.parameterLookup(name.c_str(), &value, &length) && value != nullptr)
          out.push_back(StringValue(std::string(value, length)));
      });
    }
    if (word == "selected") {
      ExpectWord("relay");
      return Make({Kind::string, false}, [](Evaluation& e, std::vector<Value>& out) {
        // Its address: a manual choice has a made-up name, an SRV target a real one.
        const IPAddress address = Reach<InspectorRelayCallbacks>(e).SelectedHostSelectorEntry().address;
        out.push_back(StringValue(std::to_string(address.Octet(0)) + "." + std::to_string(address.Octet(1)) + "." +
                                  std::to_string(address.Octet(2)) + "." + std::to_string(address.Octet(3))));
      });
    }
    if (word == "yield" || word == "trickle") {
      bool yield = word == "yield";
      return Make(cBoolean, [yield](Evaluation& e, std::vector<Value>& out) {
        InspectorHookCallbacks& hooks = Reach<InspectorHookCallbacks>(e);
        // Both hooks receive the context itself. Their result is not used: the phrase is true once
        // the hook returns, and a hook that throws ends the evaluation.
        Callback(yield ? hooks.InspectorSleepCallback : hooks.InspectorTrickleCallback)(e.context);
        out.push_back(BooleanValue(true));
      });
    }
    throw ParsingFailure();
  }

  // raise "stage:Type[:text]": parsing throws now, coercion when the expression is
  // coerced, evaluation when the value is fetched.
  NodePointer RaisePhrase(const std::string& argument) {
    // Only the first colon is split off here, and Raise splits the rest at its own first colon, so
    // the text may contain colons. "evaluation:NoSuchObject:a:b" gives the stage evaluation, the
    // type NoSuchObject and the text "a:b".
    size_t colon = argument.find(':');
    if (colon == std::string::npos) throw ParsingFailure();
    std::string stage = argument.substr(0, colon), instruction = argument.substr(colon + 1);
    // Raise always throws, so the checks below are not reached for this stage.
    if (stage == "parsing") Raise(instruction, thrownText);
    if (stage == "coercion") {
      // The tree has room for one coercion raise, and the first in the text wins. Later ones still
      // parse but have no effect. The node itself yields no value.
      if (!tree.raisesAtCoercion) {
        tree.raisesAtCoercion = true;
        tree.coercionRaise = instruction;
      }
      return Make({Kind::any, false}, [](Evaluation&, std::vector<Value>&) {});
    }
    if (stage != "evaluation") throw ParsingFailure();
    // The instruction is copied into the node and the message goes to the evaluation's own string,
    // because the parser and its reference to thrownText are gone by then.
    return Make({Kind::any, false},
                [instruction](Evaluation& e, std::vector<Value>&) { Raise(instruction, e.thrownText); });
  }

  enum class ActionSource { active, current, byId };

  // active action FIELD, current action FIELD, action ID FIELD: one integer field of
  // the record the action group fills; nothing when the group answers false.
  NodePointer ActionPhrase(ActionSource source, unsigned long id) {
    // The field name is resolved while parsing, so an unknown one is a ParsingFailure even if the
    // expression is never evaluated.
    if (current.token != Token::word) throw ParsingFailure();
    const std::string field = current.text;
    Advance();
    using Reader = int64_t (*)(const InspectorActionData&);
    // Lambdas without captures convert to a plain function pointer, so the node stores just one
    // pointer. Each reader widens its field to int64_t, the type of an integer value.
    Reader reader = nullptr;
    if (field == "id")
      reader = [](const InspectorActionData& d) -> int64_t { return d.id; };
    else if (field == "relevant")
      reader = [](const InspectorActionData& d) -> int64_t { return d.relevant; };
    else if (field == "status")
      reader = [](const InspectorActionData& d) -> int64_t { return d.status; };
    else if (field == "runcount")
      reader = [](const InspectorActionData& d) -> int64_t { return d.runCount; };
    else if (field == "relevanceruns")
      reader = [](const InspectorActionData& d) -> int64_t { return d.relevanceRunCount; };
    else if (field == "scriptline")
      reader = [](const InspectorActionData& d) -> int64_t { return d.scriptLine; };
    else if (field == "endline")
      reader = [](const InspectorActionData& d) -> int64_t { return d.endLine; };
    else if (field == "restartpending")
      reader = [](const InspectorActionData& d) -> int64_t { return d.restartPending; };
    else if (field == "downloadpending")
      reader = [](const InspectorActionData& d) -> int64_t { return d.downloadPending; };
    else if (field == "isactive")
      reader = [](const InspectorActionData& d) -> int64_t { return d.isActive; };
    else if (field == "origin")
      reader = [](const InspectorActionData& d) -> int64_t { return d.originId; };
    else if (field == "starttime")
      reader = [](const InspectorActionData& d) -> int64_t { return d.startTime; };
    else if (field == "endtime")
      reader = [](const InspectorActionData& d) -> int64_t { return d.endTime; };
    else
      throw ParsingFailure();
    return Make({Kind::integer, false}, [source, id, reader](Evaluation& e, std::vector<Value>& out) {
      InspectorActionCallbacks& group = Reach<InspectorActionCallbacks>(e);
      // A new record for every evaluation, so nothing carries over from an earlier one. The id is
      // used by the byId source only; the other two are created with 0.
      InspectorActionData data = {};
      bool found = false;
      if (source == ActionSource::active)
        found = Callback(group.GetActiveActionData)(&data);
      else if (source == ActionSource::current)
        found = Callback(group.GetCurrentActionData)(&data);
      else
        found = Callback(group.GetActionDataById)(id, &data, [] {});
      if (found) out.push_back(IntegerValue(reader(data)));
    });
  }

  // exists main gather service, exists relay service
  NodePointer ServicePhrase() {
    Service service = Service::relay;
    if (IsWord("main")) {
      Advance();
      ExpectWord("gather");
      service = Service::mainGather;
    } else {
      ExpectWord("relay");
    }
    ExpectWord("service");
    // The answer is looked up at evaluation, so a SetServiceAnswer call made after parsing still
    // takes effect.
    return Make({Kind::boolean, false}, [service](Evaluation&, std::vector<Value>& out) {
      out.push_back(BooleanValue(ServiceAnswer(service)));
    });
  }

  NodePointer FolderPhrase(const std::string& which) {
    using Getter = const FileLocation& (*InspectorStorageCallbacks::*)();
    // Points to a member that is itself a function pointer. The folder is thus chosen while
    // parsing, and the function is read from whichever context is present at evaluation.
    Getter getter;
    if (which == "executable")
      getter = &InspectorStorageCallbacks::GetExecutableLocation;
    else if (which == "global")
      getter = &InspectorStorageCallbacks::GetGlobalLocation;
    else if (which == "library")
      getter = &InspectorStorageCallbacks::GetLibLocation;
    else if (which == "inspectors")
      getter = &InspectorStorageCallbacks::GetInspectLocation;
    else
      throw ParsingFailure();
    return Make({Kind::string, false}, [getter](Evaluation& e, std::vector<Value>& out) {
      InspectorStorageCallbacks& storage = Reach<InspectorStorageCallbacks>(e);
      out.push_back(StringValue(Callback(storage.*getter)().FullPathName()));
    });
  }

  // site folder "name", site data folder "folder", site instance
  NodePointer SitePhrase() {
    if (IsWord("instance")) {
      Advance();
      return Make({Kind::integer, false}, [](Evaluation& e, std::vector<Value>& out) {
        unsigned long instance = Callback(Reach<InspectorSiteCallbacks>(e).GetSiteMapInstance)();
        out.push_back(IntegerValue(static_cast<int64_t>(instance)));
      });
    }
    // "data" is optional and selects the callback used at evaluation; the rest of the phrase is
    // the same for both forms.
    bool data = IsWord("data");
    if (data) Advance();
    ExpectWord("folder");
    std::string name = ExpectString();
    return Make({Kind::string, false}, [data, name](Evaluation& e, std::vector<Value>& out) {
      InspectorStorageCallbacks& storage = Reach<InspectorStorageCallbacks>(e);
      // Both callbacks get MakeLocationText and are expected to return what it made, which
      // TakeLocationText then copies and deletes. They differ in their last argument: a
      // FileLocation for the data folder, the plain name for the other.
      void* made = data ? Callback(storage.InspectorSiteDataLocation)(MakeLocationText, FileLocation(name.c_str()))
                        : Callback(storage.InspectorSiteAdviceLocation)(MakeLocationText, name.c_str());
      out.push_back(StringValue(TakeLocationText(made)));
    });
  }

  // inspector "module": the named library's own value, found anew for every evaluation
  // so nothing of a library is kept once it is closed.
  static NodePointer InspectorPhrase(const std::string& module) {
    return Make({Kind::string, false}, [module](Evaluation& e, std::vector<Value>& out) {
      // The name is passed as pointer and length, not as zero-terminated text. An unknown library
      // throws ArgumentDoesNotExist, and a known one without the symbol throws NoSuchObject.
      const InspectorLibraryEntry* entry = Callback(Reach<InspectorLibraryCallbacks>(e).FindInspectorLibraryByName)(
          module.data(), static_cast<unsigned long>(module.size()));
      if (entry == nullptr) throw ArgumentDoesNotExist();
      void* symbol = dlsym(entry->handle, "Test_Inspector_Value");
      if (symbol == nullptr) throw NoSuchObject();
      // The symbol must be a function without parameters that returns zero-terminated text or
      // null. Its text is copied into the value at once, so the value does not depend on the
      // library staying loaded.
      const char* value = reinterpret_cast<const char* (*)()>(symbol)();
      out.push_back(StringValue(value ? value : ""));
    });
  }

  Lexer lexer;
  Lexeme current;
  std::string& thrownText;
  Tree& tree;
  // Number of Nesting objects alive at the moment, not the number of nodes built.
  unsigned depth = 0;
};

// A type no host knows, for the "unknown reason" messages.
struct __attribute__((visibility("default"))) StandInSurprise {};

}  // namespace

// The items are plain pointers to nodes owned through the root. The nodes live on the heap, so
// returning the tree leaves the pointers valid, but they must not be used after the root is
// destroyed. On a parsing raise, thrownText holds the message.
Tree Parse(const std::string& text, std::string& thrownText) {
  Tree tree;
  TextParser parser(text, thrownText, tree);
  tree.root = parser.Expression();
  parser.ExpectEnd();
  // Opens only the outermost list: "(1; 2); 3" has two items, the first plural itself. "(1; 2)"
  // also has two, as parentheses add no node. Anything else, even "empty" with its plural type, is
  // a single item.
  if (Plural* plural = dynamic_cast<Plural*>(tree.root.get())) {
    for (const NodePointer& item : plural->items) tree.items.push_back(item.get());
  } else {
    tree.items.push_back(tree.root.get());
  }
  return tree;
}

// Takes "Type" or "Type:text" and leaves only by an exception. Without a colon the whole
// instruction is the type and thrownText is cleared, so no message from an earlier raise remains.
void Raise(const std::string& instruction, std::string& thrownText) {
  size_t colon = instruction.find(':');
  std::string type = instruction.substr(0, colon);
  thrownText = colon == std::string::npos ? std::string() : instruction.substr(colon + 1);
  // Built over the caller's string, not over a local one, so the bytes still exist after the throw
  // has unwound this function. Only the types that take a text receive it.
  ConstData text(thrownText.data(), thrownText.size());
  if (type == "bad_alloc") throw std::bad_alloc();
  if (type == "SingularExpressionRequired") throw SingularExpressionRequired();
  if (type == "BooleanExpressionRequired") throw BooleanExpressionRequired();
  if (type == "IncompatibleTypes") throw IncompatibleTypes();
  if (type == "ItUsedWithoutWhose") throw ItUsedWithoutWhose();
  if (type == "OperationNotDefined") throw OperationNotDefined(text);
  if (type == "ParsingFailure") throw ParsingFailure();
  if (type == "WordTooLong") throw WordTooLong();
  if (type == "PhraseTooLong") throw PhraseTooLong();
  if (type == "StringConstantTooLong") throw StringConstantTooLong();
  if (type == "UnfinishedStringConstant") throw UnfinishedStringConstant();
  if (type == "StringEncodingError") throw StringEncodingError();
  if (type == "IntegerConstantTooLarge") throw IntegerConstantTooLarge();
  if (type == "InvalidOperator") throw InvalidOperator();
  if (type == "UnexpectedCharacter") throw UnexpectedCharacter();
  if (type == "ConversionHasWrongType") throw ConversionHasWrongType(text);
  if (type == "InspectorInterruption") throw InspectorInterruption();
  if (type == "DeferredAction") throw DeferredAction();
  if (type == "ArgumentDoesNotExist") throw ArgumentDoesNotExist();
  if (type == "ArgumentNotUnique") throw ArgumentNotUnique();
  if (type == "ValueNotConverted") throw ValueNotConverted();
  if (type == "NoInspectorContext") throw NoInspectorContext();
  if (type == "UserDefinedInspectionError") throw UserDefinedInspectionError(text);
  if (type == "NoSuchObject") throw NoSuchObject();
  // Reached by every name not listed above, including a misspelt or empty one, so a wrong type
  // name is not reported as a parsing error.
  throw StandInSurprise();
}

// An answer that has been set wins. Otherwise the environment is read anew on each call: "true"
// and "TRUE" count as yes, while an unset variable or "1" counts as no.
bool ServiceAnswer(Service service) {
  const int set = serviceAnswers[static_cast<int>(service)];
  if (set >= 0) return set == 1;
  const char* value = std::getenv(service == Service::mainGather ? cMainGatherServiceVariable : cRelayServiceVariable);
  return value != nullptr && strcasecmp(value, "True") == 0;
}

void SetServiceAnswer(Service service, int answer) {
  // Reduces the argument to the three states the table uses: -3 becomes -1 and hands the decision
  // back to the environment, 0 stays 0, and 5 becomes 1.
  serviceAnswers[static_cast<int>(service)] = answer < 0 ? -1 : answer != 0;
}

// The flag matters only for booleans; integers become decimal text and strings are returned
// unchanged either way.
std::string Coerced(const Value& value, bool asBoolean) {
  switch (value.kind) {
    case Kind::boolean:
      // One raw byte of value 1 or 0. The explicit count makes false a string of length 1 holding
      // a zero byte, where a conversion from a C string would give an empty one.
      if (asBoolean) return std::string(1, value.truth ? '\1' : '\0');
      return value.truth ? "True" : "False";
    case Kind::integer:
      return std::to_string(value.number);
    case Kind::string:
    case Kind::any:
      break;
  }
  return value.text;
}

}  // namespace stand_in
