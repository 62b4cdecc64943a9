/*
 * Checks the text form of a site type in both directions. One table parses texts and compares the
 * flags, sequence number, operator name and rewritten text, and a second test covers equality,
 * assignment and resetting. Text that does not match a known form completely gives the plain
 * remote type, not an error.
 */
#include "Platform/RelevanceEvaluation/Sites/SiteType.h"

#include <gtest/gtest.h>

namespace {

TEST(SiteTypeTest, ReadsEachTextFormAndWritesItBack) {
  struct Case {
    const char* text;
    bool action, isOperator;
    uint32_t sequence;
    const char* name;
    // The text written back can differ from the input: "::admin" has no number, reads as 0 and
    // comes back as ":0:admin".
    const char* form;
  };
  // The largest 32-bit number, 4294967295, is kept, while one more rejects the whole text instead
  // of being clamped.
  const Case cases[] = {
      {">Sorvel Remote Site", false, false, 0, "", ">Sorvel Remote Site"},
      {">Master Action Site", true, false, 0, "", ">Master Action Site"},
      {">Operator Action Site:12:Pat Smith", true, true, 12, "Pat Smith", ">Operator Action Site:12:Pat Smith"},
      {">Operator Action Site::admin", true, true, 0, "admin", ">Operator Action Site:0:admin"},
      {">Operator Action Site:3:", true, true, 3, "", ">Operator Action Site:3:"},
      {">Operator Action Site:4294967295:x", true, true, 4294967295u, "x", ">Operator Action Site:4294967295:x"},
      {">Operator Action Site:4294967296:x", false, false, 0, "", ">Sorvel Remote Site"},
      {">Operator Action Site:12", false, false, 0, "", ">Sorvel Remote Site"},
      {">Operator Action Site:1a2:x", false, false, 0, "", ">Sorvel Remote Site"},
      {">Operator Action Site:", false, false, 0, "", ">Sorvel Remote Site"},
      {">Operator Action Site", false, false, 0, "", ">Sorvel Remote Site"},
      {">Master Action Site ", false, false, 0, "", ">Sorvel Remote Site"},
      {"", false, false, 0, "", ">Sorvel Remote Site"},
  };
  for (const Case& c : cases) {
    SiteType type(c.text);
    EXPECT_EQ(type.IsAction(), c.action) << c.text;
    EXPECT_EQ(type.IsOperator(), c.isOperator) << c.text;
    EXPECT_EQ(type.GetSequenceNumber(), c.sequence) << c.text;
    EXPECT_EQ(type.GetOperatorName(), c.name) << c.text;
    EXPECT_EQ(type.AsString(), c.form) << c.text;
  }
}

TEST(SiteTypeTest, AnAssignedOperatorTypeEqualsItsSource) {
  SiteType source(true, true, 12, "Pat Smith");
  SiteType fresh;
  EXPECT_NE(fresh, source);
  EXPECT_EQ(fresh.AsString(), ">Sorvel Remote Site");
  fresh = source;
  EXPECT_EQ(fresh, source);
  EXPECT_EQ(fresh.AsString(), ">Operator Action Site:12:Pat Smith");  // the old text is not kept
  // Operator names compare with their case, so "pat smith" makes a different type.
  EXPECT_NE(SiteType(true, true, 12, "pat smith"), source);
  // Turning into a master site must drop number 12 and the name, or the comparison with a freshly
  // parsed master type would fail.
  fresh.SetMasterActionType();
  EXPECT_EQ(fresh, SiteType(">Master Action Site"));
  EXPECT_EQ(fresh.AsString(), ">Master Action Site");
}

}  // namespace
