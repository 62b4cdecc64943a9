/*
 * Lexes a field value with a state machine that can stop and resume at any byte, so a lexeme may
 * span several Receive calls. BetweenLexemes reports specials and opens lexemes through Begin,
 * which directs text to the DataReceiver the receiver returned. InAtom, InQuoted or InComment then
 * streams that text until EndLexeme returns to the state between lexemes. The state, the escape
 * flag and the comment depth carry over from call to call, and Start resets them.
 */
#include "Platform/Universe/MIME/StructuredFieldMaker.h"

#include "Platform/Universe/Basics/Ascii.h"

namespace {

// Lexes for nobody until a maker made without a receiver is bound to one.
StructuredFieldReceiver unbound;

}  // namespace

// A stray ")", "]" or backslash outside its lexeme is therefore reported as a special.
const ByteSet& StructuredFieldMaker::StandardSpecials() {
  static constexpr ByteSet specials = ByteSet().WithAll("),.:;<>@\\]");
  return specials;
}

const ByteSet& StructuredFieldMaker::AtomBytes() {
  static constexpr ByteSet atomBytes = ByteSet().WithRange(33, 255) & ~ByteSet().WithAll("()<>@,;:\\\".[]");
  return atomBytes;
}

StructuredFieldMaker::StructuredFieldMaker() : receiver(&unbound), lexeme(&DataReceiver::ignore) {}

StructuredFieldMaker::StructuredFieldMaker(StructuredFieldReceiver& receiver)
    : receiver(&receiver), lexeme(&DataReceiver::ignore) {}

DataReceiver& StructuredFieldMaker::operator()(StructuredFieldReceiver& newReceiver) {
  receiver = &newReceiver;
  return *this;
}

// A lexeme left open by an earlier value is dropped without a ReceiveEnd.
void StructuredFieldMaker::Start() {
  lexeme = &DataReceiver::ignore;
  state = State::BetweenLexemes;
  escaped = false;
  commentDepth = 0;
  receiver->Start();
}

void StructuredFieldMaker::Receive(ConstData data) {
  const unsigned char* p = data.Start();
  // A handler may return p unmoved, but then it has changed the state: BetweenLexemes leaves an
  // atom's first byte to InAtom, and InAtom leaves the byte that ends the atom to BetweenLexemes.
  // So the loop still advances.
  while (p != data.End()) {
    switch (state) {
      case State::BetweenLexemes:
        p = BetweenLexemes(p, data.End());
        break;
      case State::Atom:
        p = InAtom(p, data.End());
        break;
      case State::QuotedString:
        p = InQuoted(p, data.End(), '"');
        break;
      case State::Comment:
        p = InComment(p, data.End());
        break;
      case State::DomainLiteral:
        p = InQuoted(p, data.End(), ']');
        break;
    }
  }
}

void StructuredFieldMaker::ReceiveEnd() {
  // An unterminated quoted string, comment or literal ends with the value.
  EndLexeme();
  receiver->ReceiveEnd();
}

void StructuredFieldMaker::Begin(DataReceiver& next, State nextState) {
  lexeme = &next;
  state = nextState;
  escaped = false;
  lexeme->Start();
}

// The state is reset before the receiver hears of the end, so a lexeme cannot be ended twice, even
// if that call throws.
void StructuredFieldMaker::EndLexeme() {
  DataReceiver* ended = lexeme;
  lexeme = &DataReceiver::ignore;
  state = State::BetweenLexemes;
  ended->ReceiveEnd();
}

const unsigned char* StructuredFieldMaker::BetweenLexemes(const unsigned char* p, const unsigned char* end) {
  const ByteSet& blanks = Ascii::LinearWhiteSpace();
  const ByteSet& specials = StandardSpecials();
  const ByteSet* extra = receiver->extraSpecial;
  for (; p != end; ++p) {
    const unsigned char b = *p;
    if (blanks.Contains(b)) continue;
    // Tested before the openers below, so an extra set holding a double quote or "(" turns that
    // byte into a plain special.
    if (specials.Contains(b) || (extra != nullptr && extra->Contains(b))) {
      receiver->ReceiveSpecialCharacter(b);
      continue;
    }
    if (b == '"') {
      Begin(receiver->StartQuotedString(), State::QuotedString);
      return p + 1;
    }
    if (b == '(') {
      commentDepth = 1;
      Begin(receiver->StartComment(), State::Comment);
      return p + 1;
    }
    if (b == '[') {
      Begin(receiver->StartDomainLiteral(), State::DomainLiteral);
      return p + 1;
    }
    if (AtomBytes().Contains(b)) {
      Begin(receiver->StartAtom(), State::Atom);
      return p;
    }
    // A control byte is no part of any lexeme: it is dropped.
  }
  return p;
}

const unsigned char* StructuredFieldMaker::InAtom(const unsigned char* p, const unsigned char* end) {
  const ByteSet& atomBytes = AtomBytes();
  const ByteSet* extra = receiver->extraSpecial;
  const unsigned char* q = p;
  while (q != end && atomBytes.Contains(*q) && (extra == nullptr || !extra->Contains(*q))) ++q;
  if (q != p) lexeme->Receive(ConstData(p, q));
  // Running out of data does not end the atom, because the next piece may continue it. For "a.b"
  // in one piece, "." ends the first atom and is then reported as a special.
  if (q != end) EndLexeme();
  return q;
}

const unsigned char* StructuredFieldMaker::InQuoted(const unsigned char* p, const unsigned char* end,
                                                    unsigned char close) {
  // The backslash may have been the last byte of the previous piece. The byte after it is
  // delivered as it is, even if it is the closing byte or another backslash.
  if (escaped) {
    escaped = false;
    lexeme->Receive(ConstData(p, p + 1));
    return p + 1;
  }
  const unsigned char* q = p;
  while (q != end && *q != close && *q != '\\') ++q;
  if (q != p) lexeme->Receive(ConstData(p, q));
  if (q == end) return q;
  if (*q == '\\') {
    escaped = true;
  } else {
    EndLexeme();
  }
  return q + 1;
}

const unsigned char* StructuredFieldMaker::InComment(const unsigned char* p, const unsigned char* end) {
  if (escaped) {
    escaped = false;
    lexeme->Receive(ConstData(p, p + 1));
    return p + 1;
  }
  const unsigned char* q = p;
  for (; q != end; ++q) {
    if (*q == '\\') break;
    if (*q == '(') {
      ++commentDepth;
    } else if (*q == ')' && --commentDepth == 0) {
      break;
    }
  }
  if (q != p) lexeme->Receive(ConstData(p, q));
  if (q == end) return q;
  if (*q == '\\') {
    escaped = true;
  } else {
    EndLexeme();
  }
  return q + 1;
}
