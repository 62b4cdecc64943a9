// The segmented array: section arithmetic, growth and shrinking.
#include "ExtensibleArray.h"

#include "Platform/Universe/Basics/Bits.h"
#include "Platform/Universe/Basics/CheckedArithmetic.h"

namespace {
// The section number given to an offset no section can hold (its ratio is beyond 32
// bits, or there is no owner storage): past every section, one more than any 32-bit
// ratio gives. Callers test for cSectionCount or more.
constexpr unsigned cNoSection = 32;
static_assert(cNoSection >= ExtensibleArrayBase::cSectionCount, "past every section");

// Section 0 ends at the last whole element of the owner storage: every section is then a
// whole number of elements, so no element straddles the end of one.
uint32_t WholeElementsSize(Data storage, unsigned elementSize) {
  uint32_t length = static_cast<uint32_t>(storage.Length());
  return elementSize ? length - length % elementSize : length;
}
}  // namespace

ExtensibleArrayBase::ExtensibleArrayBase(unsigned elementSize, Data ownerStorage)
    : elementSize(elementSize), initialSize(WholeElementsSize(ownerStorage, elementSize)), count(0), sections{} {
  sections[0] = ownerStorage.Start();
}

ExtensibleArrayBase::~ExtensibleArrayBase() { FreeSectionsAbove(0); }

unsigned ExtensibleArrayBase::SectionNumber(uint64_t byteOffset) const {
  if (initialSize == 0) return cNoSection;  // no owner storage: nothing can be placed
  // Most arrays stay within the owner's storage: no division for those.
  if (byteOffset < initialSize) return 0;
  uint64_t ratio = byteOffset / initialSize + 1;
  // Offsets past the last section give a number of cSectionCount or more.
  if (ratio > cMaximumU32) return cNoSection;
  return Bits::LastZero(~static_cast<uint32_t>(ratio));
}

uint64_t ExtensibleArrayBase::Remainder(uint64_t byteOffset, unsigned section) const {
  return byteOffset + initialSize - (uint64_t(initialSize) << section);
}

void* ExtensibleArrayBase::operator[](unsigned long n) {
  uint64_t offset = uint64_t(n) * elementSize;
  unsigned k = SectionNumber(offset);
  return sections[k] + Remainder(offset, k);
}

const void* ExtensibleArrayBase::operator[](unsigned long n) const {
  return const_cast<ExtensibleArrayBase&>(*this)[n];
}

void* ExtensibleArrayBase::Allocate(unsigned) {
  uint64_t offset = uint64_t(count) * elementSize;
  unsigned k = SectionNumber(offset);
  // Section 24 would lie past the section table: the array is full.
  if (k >= cSectionCount || count == cMaximumU32) throw std::bad_alloc();
  if (!sections[k]) sections[k] = static_cast<unsigned char*>(::operator new(static_cast<size_t>(SectionSize(k))));
  ++count;
  return sections[k] + Remainder(offset, k);
}

void ExtensibleArrayBase::Release(void*) { Release(1ul); }

void ExtensibleArrayBase::Release(unsigned long n) {
  if (n > count) n = count;
  count -= static_cast<uint32_t>(n);
  uint64_t bytes = uint64_t(count) * elementSize;
  if (bytes < (uint64_t(1) << 31)) {
    unsigned keep = SectionNumber(2 * bytes);
    if (keep < cSectionCount) FreeSectionsAbove(keep);
  }
}

void ExtensibleArrayBase::ReleaseAll() {
  count = 0;
  FreeSectionsAbove(0);
}

void ExtensibleArrayBase::FreeSectionsAbove(unsigned section) {
  for (unsigned k = section + 1; k < cSectionCount && sections[k]; ++k) {
    ::operator delete(sections[k]);
    sections[k] = nullptr;
  }
}
