#include "Platform/RelevanceEvaluation/Sites/SiteType.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SiteTypeTest, ParsesEveryTextForm) {
  struct Case {
    const char* text;
    bool action;
    bool operatorSite;
    uint32_t sequence;
    const char* name;
    const char* form;  // AsString afterwards
  } cases[] = {
      {">Sorvel Remote Site", false, false, 0, "", ">Sorvel Remote Site"},
      {">Master Action Site", true, false, 0, "", ">Master Action Site"},
      {">Operator Action Site:12:Jane Doe", true, true, 12, "Jane Doe", ">Operator Action Site:12:Jane Doe"},
      {">Operator Action Site::x", true, true, 0, "x", ">Operator Action Site:0:x"},
      {">Operator Action Site:7:", true, true, 7, "", ">Operator Action Site:7:"},
      {">Operator Action Site:7:a:b", true, true, 7, "a:b", ">Operator Action Site:7:a:b"},
      // Everything else is a remote site.
      {">Operator Action Site:12", false, false, 0, "", ">Sorvel Remote Site"},
      {">Operator Action Site:1a2:x", false, false, 0, "", ">Sorvel Remote Site"},
      {">Operator Action Site:", false, false, 0, "", ">Sorvel Remote Site"},
      {">Operator Action Site", false, false, 0, "", ">Sorvel Remote Site"},
      {">Operator Action Site:4294967296:x", false, false, 0, "", ">Sorvel Remote Site"},
      {">Master Action Site ", false, false, 0, "", ">Sorvel Remote Site"},
      {">master action site", false, false, 0, "", ">Sorvel Remote Site"},
      {"", false, false, 0, "", ">Sorvel Remote Site"},
  };
  for (const Case& c : cases) {
    SiteType type(c.text);
    EXPECT_EQ(type.IsAction(), c.action) << c.text;
    EXPECT_EQ(type.IsOperator(), c.operatorSite) << c.text;
    EXPECT_EQ(type.GetSequenceNumber(), c.sequence) << c.text;
    EXPECT_STREQ(type.GetOperatorName().GetText(), c.name) << c.text;
    EXPECT_STREQ(type.AsString().GetText(), c.form) << c.text;
    // The text form reads back as the same type.
    EXPECT_EQ(SiteType(type.AsString().GetText()), type) << c.text;
  }
  EXPECT_EQ(SiteType(">Operator Action Site:4294967295:x").GetSequenceNumber(), 4294967295u);
}

TEST(SiteTypeTest, CopiesComparesAndBecomesTheMasterActionSite) {
  SiteType operatorSite(true, true, 12, "Jane Doe");
  SiteType fresh;
  EXPECT_NE(fresh, operatorSite);
  fresh = operatorSite;
  EXPECT_EQ(fresh, operatorSite);
  EXPECT_STREQ(fresh.AsString().GetText(), ">Operator Action Site:12:Jane Doe");
  EXPECT_NE(SiteType(true, true, 12, "jane doe"), operatorSite);
  EXPECT_NE(SiteType(true, true, 13, "Jane Doe"), operatorSite);

  // The cached text goes with a change of kind.
  fresh.SetMasterActionType();
  EXPECT_TRUE(fresh.IsMasterAction());
  EXPECT_STREQ(fresh.AsString().GetText(), ">Master Action Site");
  EXPECT_EQ(fresh, SiteType(">Master Action Site"));
}

}  // namespace
