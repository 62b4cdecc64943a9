/*
 * Reads and writes a question as a name followed by two big-endian 16-bit fields, each direction
 * returning what lies after it so that entries can be handled in sequence.
 */
#include "Platform/Universe/DNS/DNSQuestion.h"

#include "Platform/Universe/Basics/ByteOrder.h"

ConstData operator>>(ConstData in, DNSQuestion& question) {
  DNSCompressedName name;
  const ConstData rest = in >> name;
  // Checked before any field is assigned, so a question that throws here leaves the caller's
  // object as it was.
  if (rest.Length() < DNSQuestion::cFixedLength) throw BadDNSQuestion();
  question.name = name;
  question.type = ReadBigEndian16(rest.Start());
  question.dnsClass = ReadBigEndian16(rest.Start() + 2);
  return ConstData(rest.Start() + DNSQuestion::cFixedLength, rest.End());
}

Data WriteDNSQuestion(Data out, const DNSName& name, uint16_t type, uint16_t dnsClass, DNSNameCompressor& compressor) {
  Data rest = compressor.Compress(out, name, DNSNameCompressor::cDepth);
  if (rest.Length() < DNSQuestion::cFixedLength) throw DNSQuestionTooLong();
  WriteBigEndian16(rest.Start(), type);
  WriteBigEndian16(rest.Start() + 2, dnsClass);
  return Data(rest.Start() + DNSQuestion::cFixedLength, rest.End());
}
