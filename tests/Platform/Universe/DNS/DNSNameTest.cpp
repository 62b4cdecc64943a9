#include "Platform/Universe/DNS/DNSName.h"

#include <gtest/gtest.h>

#include <string>

#include "DNSTestSupport.h"
#include "Platform/Universe/DNS/DNSCompressedName.h"
#include "Platform/Universe/DNS/DNSNameCompressor.h"

namespace {

using dns_test::Bytes;
using dns_test::FromHex;
using dns_test::Outcome;
using dns_test::WrittenName;

// A message of a 12-byte header and the names after it; a name at an offset.
struct Message {
  explicit Message(const std::string& afterHeader) : bytes(std::string(12, '\0') + FromHex(afterHeader)) {}

  DNSName At(size_t offset) const {
    DNSCompressedName name;
    ConstData(reinterpret_cast<const unsigned char*>(bytes.data()) + offset, bytes.size() - offset) >> name;
    return DNSName(name, Bytes(bytes));
  }

  std::string bytes;
};

TEST(DNSCompressedName, EndsAtTheRootOrAtAPointer) {
  struct Case {
    const char* hex;
    size_t length;  // of the name; 0 when reading it fails
  } cases[] = {
      {"00 ff", 1},
      {"01 61 00 ff", 3},
      {"01 61 02 62 63 00", 6},
      {"01 61 c0 0c ff", 4},
      {"c0 0c", 2},
      {"ff ff", 2},
      {"3f"
       "6161616161616161616161616161616161616161616161616161616161616161"
       "61616161616161616161616161616161616161616161616161616161616161"
       "00",
       65},
      {"", 0},
      {"01 61", 0},        // the label and no byte after it
      {"02 61", 0},        // the label runs past the end
      {"01 61 c0", 0},     // a pointer missing its second byte
      {"40 00", 0},        // a length byte of 64: a reserved label type
      {"01 61 bf 00", 0},  // 191, reserved too
  };
  for (const Case& c : cases) {
    const std::string bytes = FromHex(c.hex);
    DNSCompressedName name;
    ConstData rest;
    const std::string outcome = Outcome([&] { rest = Bytes(bytes) >> name; });
    if (c.length == 0) {
      EXPECT_EQ(outcome, "BadDNSCompressedName") << c.hex;
      continue;
    }
    ASSERT_EQ(outcome, "done") << c.hex;
    EXPECT_EQ(name.Length(), c.length) << c.hex;
    EXPECT_EQ(name.Start(), Bytes(bytes).Start()) << c.hex;
    EXPECT_EQ(rest.Start(), name.End()) << c.hex;
  }
}

TEST(DNSName, FollowsAPointerAndWalksItsLabels) {
  // "www.example.test" at 12, then "mail" and a pointer to "example.test" at 29.
  const Message message("03777777 076578616d706c65 0474657374 00  046d61696c c010");
  const DNSName www = message.At(12);
  EXPECT_EQ(MakeString(www), "www.example.test.");
  const DNSName mail = message.At(30);
  EXPECT_EQ(MakeString(mail), "mail.example.test.");
  EXPECT_EQ(MakeString(mail.HeadComponent()), "mail");
  const DNSName tail = mail.TailComponents();
  EXPECT_TRUE(Identical(tail, www.TailComponents()));
  EXPECT_EQ(MakeString(tail), "example.test.");
  EXPECT_TRUE(tail.TailComponents().TailComponents().IsRoot());
  EXPECT_EQ(MakeString(tail.TailComponents().TailComponents()), ".");
  EXPECT_TRUE(DNSName().IsRoot());
  EXPECT_TRUE(DNSName().HeadComponent().IsEmpty());
  // A pointer straight to a name: the position is the name pointed at.
  const Message pointer("01 61 00 c0 0c");
  EXPECT_TRUE(Identical(pointer.At(15), pointer.At(12)));
}

TEST(DNSName, RefusesPointersThatLeadNowhere) {
  struct Case {
    const char* name;
    const char* afterHeader;
  } cases[] = {
      {"offset at the message's end", "c0 0e"},
      {"offset beyond it", "ff ff"},
      {"pointer to a pointer", "c0 0e c0 0c"},
      {"pointer to itself", "c0 0c"},
      {"label past the end behind a pointer", "c0 0e 05 61"},
      {"pointer to a reserved label type", "c0 0e 40 00"},
  };
  for (const Case& c : cases) {
    const Message message(c.afterHeader);
    EXPECT_EQ(Outcome([&] { message.At(12); }), "BadDNSName") << c.name;
  }
  // Each pointer is checked when a walk reaches it.
  const Message late("01 61 c0 ff");
  const DNSName name = late.At(12);
  EXPECT_EQ(Outcome([&] { name.TailComponents(); }), "BadDNSName");
  EXPECT_EQ(Outcome([&] { MakeString(name); }), "BadDNSName");
}

TEST(DNSName, StopsEveryWalkOfAPointerLoop) {
  // The label "a" and a pointer back to it: a name of labels without end.
  const Message loop("01 61 c0 0c  01 61 c0 10");
  const DNSName first = loop.At(12);
  const DNSName second = loop.At(16);
  EXPECT_EQ(MakeString(first.HeadComponent()), "a");
  EXPECT_EQ(Outcome([&] { MakeString(first); }), "BadDNSName");
  EXPECT_EQ(Outcome([&] { (void)(first < second); }), "BadDNSName");
  std::string text;
  for (int i = 0; i < 300; ++i) text += "a.";
  EXPECT_EQ(Outcome([&] { (void)(first == Bytes(text)); }), "BadDNSName");
  unsigned char out[2048] = {};
  DNSNameCompressor compressor(out);
  EXPECT_EQ(Outcome([&] { compressor.Compress(Data(out, sizeof out), first, DNSNameCompressor::cDepth); }),
            "BadDNSName");
  // Where the same name meets itself the walk ends at once.
  EXPECT_FALSE(first < first);
  // A text that ends first ends the walk as well.
  EXPECT_FALSE(first == ConstData("a.a.a"));
}

TEST(DNSName, OrdersByLabelsFromTheLeftIgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
    bool greater;
  } cases[] = {
      {"a.example", "b.example", true, false},
      {"A.EXAMPLE", "a.example", false, false},
      {"b.a", "a.b", false, true},
      {"a", "a.b", true, false},
      {"ab", "abc", true, false},
      {"", "a", true, false},
      {"", "", false, false},
      {"z.a", "a.z", false, true},
      {"_x", "Z", true, false},  // lowered, 'Z' is 'z', which sorts after '_'
  };
  for (const Case& c : cases) {
    const WrittenName a(c.a), b(c.b);
    EXPECT_EQ(a.Name() < b.Name(), c.less) << c.a << " < " << c.b;
    EXPECT_EQ(b.Name() < a.Name(), c.greater) << c.b << " < " << c.a;
  }
}

TEST(DNSName, EqualsItsDottedTextWithOrWithoutTheFinalDot) {
  struct Case {
    const char* name;
    const char* text;
    bool equal;
  } cases[] = {
      {"relays.example.test", "relays.example.test", true},
      {"relays.example.test", "relays.example.test.", true},
      {"relays.example.test", "RELAYS.Example.TEST", true},
      {"relays.example.test", "relays.example.test..", false},
      {"relays.example.test", "relays.example", false},
      {"relays.example.test", "relays.example.testing", false},
      {"relays.example.test", "relays-example.test", false},
      {"relays.example.test", "relays.example.test.x", false},
      {"", "", true},
      {"", ".", true},
      {"", "..", false},
      {"", "a", false},
      {"a", "", false},
  };
  for (const Case& c : cases) {
    const WrittenName name(c.name);
    EXPECT_EQ(name.Name() == ConstData(c.text), c.equal) << c.name << " == " << c.text;
  }
}

}  // namespace
