// ContentTypeReceiver: builds the MIMEType of a Content-Type field from its lexed value
// and keeps the parameters the system reads: boundary, type, charset, micalg and
// protocol. Every text is kept in a fixed buffer inside the receiver; bytes beyond a
// buffer's size are dropped. Owners read the public fields once the field is complete.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/ByteSet.h"
#include "Platform/Universe/MIME/HashAlgorithmReceiver.h"
#include "Platform/Universe/MIME/MIMEType.h"
#include "Platform/Universe/MIME/StructuredFieldReceiver.h"
#include "Platform/Universe/Receivers/BufferFiller.h"

class ContentTypeReceiver : public StructuredFieldReceiver {
public:
  static constexpr uint32_t cAtomCapacity = 80;      // bytes
  static constexpr uint32_t cBoundaryCapacity = 80;  // bytes
  static constexpr uint32_t cTypeCapacity = 80;      // bytes, the type parameter
  static constexpr uint32_t cCharsetCapacity = 40;   // bytes
  static constexpr uint32_t cProtocolCapacity = 80;  // bytes

  ContentTypeReceiver();
  ContentTypeReceiver(const ContentTypeReceiver&) = delete;
  ContentTypeReceiver& operator=(const ContentTypeReceiver&) = delete;

  // The state before any field: the given type (the one that applies to a part without
  // a Content-Type field), no parameters.
  void Reset(MIMEType defaultType);

  // A present field is parsed from text/plain, the RFC 2045 default.
  void Start() override;
  void ReceiveSpecialCharacter(unsigned char special) override;
  DataReceiver& StartAtom() override;
  void ReceiveEnd() override;
  // The receiver of the value of the parameter of the given lower-case name.
  virtual DataReceiver& StartAttribute(ConstData name);

  // The charset parameter, or "us-ascii" when there is none.
  ConstData CharacterSet() const;

  // "/" and "=" separate type from subtype and parameter names from values.
  static const ByteSet& ExtraSpecial();

  MIMEMajorType major;
  MIMEType type;
  Buffer boundary;       // as written
  Buffer typeParameter;  // as written
  Buffer charset;        // lower-cased
  Buffer protocol;       // as written
  HashAlgorithmSet micalg = 0;

private:
  void TakeAtom();

  unsigned char last = ' ';
  bool inParameters = false;  // a ";" came: a later "/" no longer names the subtype
  unsigned char atomBytes[cAtomCapacity];
  unsigned char boundaryBytes[cBoundaryCapacity];
  unsigned char typeBytes[cTypeCapacity];
  unsigned char charsetBytes[cCharsetCapacity];
  unsigned char protocolBytes[cProtocolCapacity];
  Buffer atom;  // the last atom, lower-cased
  BufferFiller filler;
  HashAlgorithmReceiver hashes;
};
