/*
 * Turns the atoms and special characters of a field value into a media type and a few parameter
 * buffers. StartAtom chooses where the next atom goes by the special character before it, and
 * TakeAtom reads a finished type or subtype once the next special character or the end arrives.
 * Start must run before each field, because last, inParameters and the buffers keep their
 * contents.
 */
#include "Platform/Universe/MIME/ContentTypeReceiver.h"

#include "Platform/Universe/Basics/Ascii.h"

namespace {

Buffer Over(unsigned char* bytes, uint32_t size) { return Buffer(bytes, size); }

}  // namespace

const ByteSet& ContentTypeReceiver::ExtraSpecial() {
  static constexpr ByteSet set = ByteSet().WithAll("/=");
  return set;
}

ContentTypeReceiver::ContentTypeReceiver()
    : StructuredFieldReceiver(&ExtraSpecial()),
      boundary(Over(boundaryBytes, cBoundaryCapacity)),
      typeParameter(Over(typeBytes, cTypeCapacity)),
      charset(Over(charsetBytes, cCharsetCapacity)),
      protocol(Over(protocolBytes, cProtocolCapacity)),
      atom(Over(atomBytes, cAtomCapacity)) {
  Reset(MIMEType::cTextPlain);
}

void ContentTypeReceiver::Reset(MIMEType defaultType) {
  type = defaultType;
  major = defaultType.Major();
  last = ' ';
  inParameters = false;
  atom.Reset();
  boundary.Reset();
  typeParameter.Reset();
  charset.Reset();
  protocol.Reset();
  micalg = 0;
}

void ContentTypeReceiver::Start() { Reset(MIMEType::cTextPlain); }

void ContentTypeReceiver::TakeAtom() {
  // A blank in last means that no special character has come yet. For "text/html; charset=x" the
  // "/" looks up "text", the ";" looks up "html" under it, and the end takes nothing. A lone
  // "image" sets only major, so type stays text/plain.
  if (last == ' ') {
    major = MIMEMajorType::Lookup(atom.Written());
  } else if (last == '/' && !inParameters) {
    type = MIMEType::Lookup(major, atom.Written());
  }
}

void ContentTypeReceiver::ReceiveSpecialCharacter(unsigned char special) {
  // Must precede the change of last, which still holds the character in front of the finished
  // atom.
  TakeAtom();
  last = special;
  if (special == ';') inParameters = true;
}

void ContentTypeReceiver::ReceiveEnd() { TakeAtom(); }

DataReceiver& ContentTypeReceiver::StartAtom() {
  // A "/" inside an unquoted parameter value must not change the type.
  if (last == ' ' || (last == '/' && !inParameters) || last == ';') return filler(atom, Ascii::lowerCase);
  if (last == '=') {
    DataReceiver& value = StartAttribute(atom.Written());
    // The name is used up: a second value or a nameless "=" must not overwrite it.
    atom.Reset();
    return value;
  }
  return DataReceiver::ignore;
}

DataReceiver& ContentTypeReceiver::StartAttribute(ConstData name) {
  if (name == ConstData("boundary")) return filler(boundary, DataFilter::copy);
  if (name == ConstData("type")) return filler(typeParameter, DataFilter::copy);
  if (name == ConstData("charset")) return filler(charset, Ascii::lowerCase);
  if (name == ConstData("micalg")) return hashes(micalg);
  if (name == ConstData("protocol")) return filler(protocol, DataFilter::copy);
  return DataReceiver::ignore;
}

ConstData ContentTypeReceiver::CharacterSet() const {
  if (charset.WrittenLength() == 0) return ConstData("us-ascii");
  return charset.Written();
}
