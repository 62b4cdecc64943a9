// StructuredFieldMaker: the lexer of RFC 822 structured field values. Fed a field value
// as a byte stream (as HeaderMaker streams it), it reports specials, atoms, quoted
// strings, domain literals and comments to a StructuredFieldReceiver, streaming the text
// of each lexeme into the DataReceiver the receiver returns for it. Nothing is buffered;
// the receiver is borrowed.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/ByteSet.h"
#include "Platform/Universe/MIME/StructuredFieldReceiver.h"

class StructuredFieldMaker : public DataReceiver {
public:
  StructuredFieldMaker();
  explicit StructuredFieldMaker(StructuredFieldReceiver& receiver);
  StructuredFieldMaker(const StructuredFieldMaker&) = delete;
  StructuredFieldMaker& operator=(const StructuredFieldMaker&) = delete;

  // Binds the receiver and returns the maker, ready to be returned from StartField.
  DataReceiver& operator()(StructuredFieldReceiver& receiver);

  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

  // The RFC 822 specials less the three that open a lexeme (double quote, "(", "[").
  static const ByteSet& StandardSpecials();
  // Bytes 33 to 255 except the RFC 822 specials.
  static const ByteSet& AtomBytes();

private:
  enum class State { BetweenLexemes, Atom, QuotedString, Comment, DomainLiteral };

  // Each consumes a prefix of [p, end) and returns where it stopped.
  const unsigned char* BetweenLexemes(const unsigned char* p, const unsigned char* end);
  const unsigned char* InAtom(const unsigned char* p, const unsigned char* end);
  const unsigned char* InQuoted(const unsigned char* p, const unsigned char* end, unsigned char close);
  const unsigned char* InComment(const unsigned char* p, const unsigned char* end);
  void Begin(DataReceiver& next, State nextState);
  void EndLexeme();

  StructuredFieldReceiver* receiver;
  DataReceiver* lexeme;
  bool escaped = false;
  uint32_t commentDepth = 0;
  State state = State::BetweenLexemes;
};
