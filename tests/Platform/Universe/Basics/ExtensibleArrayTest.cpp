/*
 * Tests a growing array whose first elements live in storage supplied by the owner and whose later
 * ones go to sections of doubling size. Because growth adds a section and copies nothing,
 * addresses handed out by Allocate stay valid. The untyped base works with byte offsets and
 * element sizes; the typed front adds construction, copying and destruction. The tests cover the
 * section arithmetic, growth, shrinking, the capacity limit and storage that is no multiple of the
 * element size.
 */
#include "ExtensibleArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/Universe/Basics/Stringy.h"

TEST(ExtensibleArrayTest, SectionsDoubleAndElementsNeverMove) {
  ExtensibleArray<uint32_t, 4> array;
  std::vector<uint32_t*> addresses;
  for (uint32_t i = 0; i < 40; ++i) {
    addresses.push_back(&array.Allocate(i));
    if (i == 3) {
      // The first four elements fill one unbroken block, so element 3 ends exactly four elements
      // after the start of element 0.
      EXPECT_EQ(static_cast<const void*>(addresses[3] + 1), static_cast<const void*>(addresses[0] + 4));
    }
  }
  EXPECT_EQ(array.Count(), 40u);
  for (uint32_t i = 0; i < 40; ++i) {
    EXPECT_EQ(&array[i], addresses[i]);
    EXPECT_EQ(array[i], i);
  }
  // Elements 4-11 form section 1 and 12-27 section 2, each contiguous.
  EXPECT_EQ(&array[11] - &array[4], 7);
  // Section 2 holds 16 elements, so its last one lies 15 places after its first.
  EXPECT_EQ(&array[27] - &array[12], 15);
  EXPECT_NE(&array[12], &array[11] + 1);
}

TEST(ExtensibleArrayTest, SectionArithmetic) {
  unsigned char storage[16];
  ExtensibleArrayBase base(4, Data(storage, sizeof storage));
  // Arguments are byte offsets, not indexes. With 16 bytes of owner storage, section n starts at
  // 16 * (2^n - 1), which gives 0, 16 and 48, and is 16 * 2^n bytes long, so section 3 has 128.
  EXPECT_EQ(base.SectionNumber(0), 0u);
  EXPECT_EQ(base.SectionNumber(15), 0u);
  EXPECT_EQ(base.SectionNumber(16), 1u);  // the 5th element
  EXPECT_EQ(base.SectionNumber(47), 1u);
  EXPECT_EQ(base.SectionNumber(48), 2u);  // the 13th element
  EXPECT_EQ(base.Remainder(48, 2), 0u);
  // Offset 20 lies 4 bytes into section 1, which starts at 16.
  EXPECT_EQ(base.Remainder(20, 1), 4u);
  EXPECT_EQ(base.SectionSize(3), 128u);
  for (int i = 0; i < 5; ++i) base.Allocate();
  EXPECT_TRUE(base.HasSection(1));
  EXPECT_FALSE(base.HasSection(2));
  // Eight more make 13 elements, and the 13th is the first that needs section 2.
  for (int i = 0; i < 8; ++i) base.Allocate();
  EXPECT_TRUE(base.HasSection(2));
}

TEST(ExtensibleArrayTest, ShrinkingFreesOnlySectionsWellAboveTheNewSize) {
  unsigned char storage[16];
  ExtensibleArrayBase base(4, Data(storage, sizeof storage));
  for (int i = 0; i < 40; ++i) base.Allocate();
  EXPECT_TRUE(base.HasSection(3));
  // Ten elements take 40 bytes and end in section 1. Section 2 is kept although it is empty, so
  // growing again needs no new memory at once; section 3 is freed.
  base.Release(30ul);
  EXPECT_EQ(base.Count(), 10u);
  EXPECT_TRUE(base.HasSection(1));
  EXPECT_TRUE(base.HasSection(2));
  EXPECT_FALSE(base.HasSection(3));
  // The pointer overload drops one element, whatever the count overload would do with the same
  // value, so the cast is needed to choose it.
  base.Release(static_cast<void*>(nullptr));
  EXPECT_EQ(base.Count(), 9u);
  base.ReleaseAll();
  EXPECT_EQ(base.Count(), 0u);
  EXPECT_FALSE(base.HasSection(1));
}

TEST(ExtensibleArrayTest, AFullArrayRefusesTheNextElementAndStaysUsable) {
  // One byte of owner storage: 24 sections hold 2^24 - 1 one-byte elements.
  unsigned char storage[1];
  ExtensibleArrayBase base(1, Data(storage, 1));
  const uint32_t capacity = (1u << ExtensibleArrayBase::cSectionCount) - 1;
  for (uint32_t i = 0; i < capacity; ++i)
    static_cast<unsigned char*>(base.Allocate())[0] = static_cast<unsigned char>(i);
  // The failed call must not count an element: the count stays at capacity, the last byte is still
  // readable, and giving one element back makes room for one more.
  EXPECT_THROW(base.Allocate(), std::bad_alloc);
  EXPECT_EQ(base.Count(), capacity);
  EXPECT_EQ(*static_cast<unsigned char*>(base[capacity - 1]), static_cast<unsigned char>(capacity - 1));
  base.Release(1ul);
  EXPECT_NO_THROW(base.Allocate());
}

namespace {
// Twenty elements of three bytes are filled with the values 0 to 59, each used once, so
// overlapping elements would show when they are read back.
constexpr unsigned cOddElementSize = 3;
constexpr unsigned char cOddElementCount = 20;

// Appends 3-byte elements to an array over 4 bytes of owner storage, checks that none
// straddles the end of the storage and that each reads back what was written.
void FillOddElements(unsigned char (&storage)[4]) {
  ExtensibleArrayBase base(cOddElementSize, Data(storage, sizeof storage));
  for (unsigned char i = 0; i < cOddElementCount; ++i) {
    auto* element = static_cast<unsigned char*>(base.Allocate());
    // With 4 bytes of storage, a second element placed directly after the first would start at
    // byte 3 and end at byte 6. It starts inside but does not end inside, which is what the check
    // rejects.
    bool startsInside = element >= storage && element < storage + sizeof storage;
    bool endsInside = element + cOddElementSize <= storage + sizeof storage;
    EXPECT_EQ(startsInside, startsInside && endsInside) << "element " << int(i) << " straddles the storage";
    for (unsigned b = 0; b < cOddElementSize; ++b) element[b] = static_cast<unsigned char>(i * cOddElementSize + b);
  }
  EXPECT_EQ(base[0], static_cast<void*>(storage));
  // Reading back only after the last write also catches a later element that overwrote an earlier
  // one.
  for (unsigned char i = 0; i < cOddElementCount; ++i)
    for (unsigned b = 0; b < cOddElementSize; ++b)
      EXPECT_EQ(static_cast<unsigned char*>(base[i])[b], i * cOddElementSize + b) << int(i) << "." << b;
}
}  // namespace

// Room for one element and a third of a second: the spare byte is never used.
TEST(ExtensibleArrayTest, StorageThatIsNoWholeNumberOfElementsKeepsEveryElementInside) {
  unsigned char storage[4];
  FillOddElements(storage);
}

TEST(ExtensibleArrayTest, StorageThatIsNoWholeNumberOfElementsLeavesTheBytesAfterItAlone) {
  struct {
    unsigned char storage[4];
    unsigned char after[4];
  } owner;
  // The fill never writes 0xEE, as its highest value is 59, so a single byte written past the
  // storage is noticed.
  std::memset(owner.after, 0xEE, sizeof owner.after);
  FillOddElements(owner.storage);
  for (unsigned char byte : owner.after) EXPECT_EQ(byte, 0xEE);
}

namespace {
struct Fragile {
  explicit Fragile(int v) : value(v) {
    // The throw comes before the count goes up. No destructor runs for an object whose constructor
    // threw, so alive stays balanced.
    if (v < 0) throw std::runtime_error("refused");
    ++alive;
  }
  Fragile(const Fragile& other) : value(other.value) { ++alive; }
  ~Fragile() { --alive; }
  int value;
  static int alive;
};
int Fragile::alive = 0;
}  // namespace

TEST(ExtensibleArrayTest, TypedFrontConstructsCopiesAndDestroysElements) {
  {
    ExtensibleArray<Fragile, 2> array;
    for (int i = 0; i < 5; ++i) array.Allocate(i);
    EXPECT_THROW(array.Allocate(-1), std::runtime_error);
    EXPECT_EQ(array.Count(), 5u);  // the failed slot was dropped again
    EXPECT_EQ(Fragile::alive, 5);
    ExtensibleArray<Fragile, 2> copy(array);
    EXPECT_EQ(Fragile::alive, 10);
    EXPECT_EQ(copy[4].value, 4);
    // Release without an argument drops the last element and runs its destructor, so nine remain:
    // five in array and four in copy.
    copy.Release();
    EXPECT_EQ(copy.Count(), 4u);
    EXPECT_EQ(Fragile::alive, 9);
    copy = array;
    EXPECT_EQ(copy.Count(), 5u);
    // The assignment brought the total back to ten; dropping three leaves two in array and five in
    // copy.
    array.Release(3);
    EXPECT_EQ(Fragile::alive, 7);
  }
  EXPECT_EQ(Fragile::alive, 0);

  ExtensibleArray<Stringy> names;
  for (int i = 0; i < 30; ++i) names.Allocate(Stringy(i));
  EXPECT_STREQ(names[29].GetText(), "29");
}
