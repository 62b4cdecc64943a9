/*
 * Converts the header between its big-endian wire form and a struct with one field per flag. Both
 * directions check the length first, use the same masks and fixed offsets, and return the range
 * after the header.
 */
#include "Platform/Universe/DNS/DNSMessageHeader.h"

#include "Platform/Universe/Basics/ByteOrder.h"

namespace {

// Masks for the 16-bit flags word: 0x8580 reads as qr, aa, rd and ra set, with opcode and rcode 0.
constexpr uint16_t cQR = 0x8000;
constexpr unsigned cOpcodeShift = 11;
constexpr uint16_t cAA = 0x0400;
constexpr uint16_t cTC = 0x0200;
constexpr uint16_t cRD = 0x0100;
constexpr uint16_t cRA = 0x0080;
constexpr uint16_t cFourBits = 0x000F;

}  // namespace

ConstData operator>>(ConstData in, DNSMessageHeader& header) {
  if (in.Length() < DNSMessageHeader::cLength) throw BadDNSMessageHeader();
  const unsigned char* p = in.Start();
  const uint16_t flags = ReadBigEndian16(p + 2);
  header.id = ReadBigEndian16(p);
  header.qr = (flags & cQR) != 0;
  // After the shift the QR bit still stands just above the opcode; the mask drops it.
  header.opcode = static_cast<uint8_t>((flags >> cOpcodeShift) & cFourBits);
  header.aa = (flags & cAA) != 0;
  header.tc = (flags & cTC) != 0;
  header.rd = (flags & cRD) != 0;
  header.ra = (flags & cRA) != 0;
  header.rcode = static_cast<uint8_t>(flags & cFourBits);
  header.qdCount = ReadBigEndian16(p + 4);
  header.anCount = ReadBigEndian16(p + 6);
  header.nsCount = ReadBigEndian16(p + 8);
  header.arCount = ReadBigEndian16(p + 10);
  return ConstData(p + DNSMessageHeader::cLength, in.End());
}

Data operator<<(Data out, const DNSMessageHeader& header) {
  if (out.Length() < DNSMessageHeader::cLength) throw DNSMessageHeaderTooLong();
  unsigned char* p = out.Start();
  // Masking before the shift keeps a large opcode out of the QR bit: 0x1F unmasked would give
  // 0xF800.
  uint16_t flags = static_cast<uint16_t>((header.opcode & cFourBits) << cOpcodeShift) | (header.rcode & cFourBits);
  if (header.qr) flags |= cQR;
  if (header.aa) flags |= cAA;
  if (header.tc) flags |= cTC;
  if (header.rd) flags |= cRD;
  if (header.ra) flags |= cRA;
  WriteBigEndian16(p, header.id);
  WriteBigEndian16(p + 2, flags);
  WriteBigEndian16(p + 4, header.qdCount);
  WriteBigEndian16(p + 6, header.anCount);
  WriteBigEndian16(p + 8, header.nsCount);
  WriteBigEndian16(p + 10, header.arCount);
  return Data(p + DNSMessageHeader::cLength, out.End());
}
