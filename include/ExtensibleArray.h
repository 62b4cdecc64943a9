// ExtensibleArrayBase: an untyped segmented array of up to 24 sections whose elements
// never move. Section 0 is storage supplied by the owner (borrowed; usually inside the
// owning object); section k holds (initial size << k) bytes, is allocated on first use and
// is owned by the array. ExtensibleArray<T, N> is its typed front with inline room for N
// elements; it owns and destroys its elements.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "Data.h"

class ExtensibleArrayBase {
public:
  static constexpr unsigned cSectionCount = 24;

  // Owner storage past its last whole element stays unused; storage for no whole element
  // leaves the array unable to hold any (Allocate throws std::bad_alloc).
  ExtensibleArrayBase(unsigned elementSize, Data ownerStorage);
  ~ExtensibleArrayBase();
  ExtensibleArrayBase(const ExtensibleArrayBase&) = delete;
  ExtensibleArrayBase& operator=(const ExtensibleArrayBase&) = delete;

  // floor(log2(byteOffset / initial size + 1)).
  unsigned SectionNumber(uint64_t byteOffset) const;
  // The offset inside the section.
  uint64_t Remainder(uint64_t byteOffset, unsigned section) const;
  uint64_t SectionSize(unsigned section) const { return uint64_t(initialSize) << section; }

  // The address of element n; the caller stays below the count.
  void* operator[](unsigned long n);
  const void* operator[](unsigned long n) const;

  // Appends one element slot, allocating its section when needed. When the 24 sections
  // are used up it throws std::bad_alloc and the array is unchanged. The size is unused.
  void* Allocate(unsigned size = 0);
  // Drops the last element.
  void Release(void* element);
  // Drops the last n elements (at most all) and frees sections well above the new size.
  void Release(unsigned long n);
  void ReleaseAll();

  uint32_t Count() const { return count; }
  unsigned ElementSize() const { return elementSize; }
  // Whether section k has storage (section 0 always has).
  bool HasSection(unsigned k) const { return k < cSectionCount && sections[k] != nullptr; }
  // The storage of section k (below cSectionCount); null when not yet allocated.
  unsigned char* SectionStart(unsigned k) const { return sections[k]; }

private:
  void FreeSectionsAbove(unsigned section);

  uint32_t elementSize;
  uint32_t initialSize;
  uint32_t count;
  unsigned char* sections[cSectionCount];
};

constexpr unsigned cExtensibleArrayDefaultInline = 8;  // elements held inside the object

template <class T, unsigned N = cExtensibleArrayDefaultInline>
class ExtensibleArray {
  static_assert(N > 0, "an ExtensibleArray needs inline room for at least one element");

public:
  ExtensibleArray() : base(sizeof(T), Data(storage, sizeof(storage))) {}
  ExtensibleArray(const ExtensibleArray& other) : ExtensibleArray() { CopyFrom(other); }
  ExtensibleArray& operator=(const ExtensibleArray& other) {
    if (this != &other) {
      ReleaseAll();
      CopyFrom(other);
    }
    return *this;
  }
  ~ExtensibleArray() { ReleaseAll(); }

  // Appends an element constructed in place from the arguments. When the construction
  // throws, the slot is dropped again.
  template <class... Args>
  T& Allocate(Args&&... args) {
    void* slot = base.Allocate(sizeof(T));
    try {
      return *new (slot) T(std::forward<Args>(args)...);
    } catch (...) {
      base.Release(slot);
      throw;
    }
  }

  // Destroys and drops the last element (the last n).
  void Release() { Release(1); }
  void Release(unsigned long n) {
    if (n > base.Count()) n = base.Count();
    for (unsigned long i = 0; i < n; ++i) (*this)[base.Count() - 1 - i].~T();
    base.Release(n);
  }
  void ReleaseAll() { Release(static_cast<unsigned long>(base.Count())); }

  T& operator[](unsigned long n) { return *static_cast<T*>(Element(n)); }
  const T& operator[](unsigned long n) const { return *static_cast<const T*>(Element(n)); }

  uint32_t Count() const { return base.Count(); }
  bool IsEmpty() const { return base.Count() == 0; }

private:
  // Section 0 holds N elements and section k N << k, so element n lies in section
  // floor(log2(n / N + 1)), which starts at element N * (2^k - 1). The same arithmetic as
  // the base's, done inline with N known at compile time: element access is on the hot
  // path of every walk over the store.
  void* Element(unsigned long n) const {
    uint64_t ratio = uint64_t(n) / N + 1;
    unsigned k = 63u - static_cast<unsigned>(__builtin_clzll(ratio));
    uint64_t index = uint64_t(n) - uint64_t(N) * ((uint64_t(1) << k) - 1);
    return base.SectionStart(k) + index * sizeof(T);
  }

  void CopyFrom(const ExtensibleArray& other) {
    for (unsigned long i = 0; i < other.Count(); ++i) Allocate(other[i]);
  }

  alignas(T) unsigned char storage[N * sizeof(T)];
  ExtensibleArrayBase base;
};
