/*
 * Tests option groups built from typed parameters with defaults, ranges and named legal entries.
 * ExampleOptions adds one parameter of each kind and overrides CreateCopy, so nested copies keep
 * the derived type. The cases read and set values, both typed and from strings, and check that a
 * refused value keeps the old one and reports a message. They also check that copies and
 * assignments are deep, and that the help text lists legal values and defaults.
 */
#include "TestSupport.h"

#include "platform/system/Options.h"

#include <gtest/gtest.h>

#include <memory>

using namespace KTSystem;

namespace {

// An option group as library classes build theirs.
class ExampleOptions : public KTOptions {
public:
  ExampleOptions() : KTOptions("Example Options", 3, 0) {
    // The default is 1.7 with bounds 0.1 to 10, as the help text spells out.
    AddParameter(KTDoubleParameter("-radius", 1.7, "radius in Angstrom", 0.1, 10.0));
    // Named entries map to numbers, and matching from a string ignores case, so OVERLAP selects 1.
    AddParameter(KTConstParameter("-scoreType", 0, "what the function returns")
                     .AddLegalEntry("tanimoto", 0)
                     .AddLegalEntry("overlap", 1));
    AddParameter(KTBoolParameter("-useGrid", true));
    // The minimum is 1, so 0 and negative values are refused.
    AddParameter(KTUIntParameter("-maxSteps", 200, "iteration limit", 1));
  }
  // Returning the derived class lets a nested copy be recovered with dynamic_cast.
  KTOptions* CreateCopy() const override { return new ExampleOptions(*this); }
};

} // namespace

TEST(KTOptions, TypedParametersHaveDefaultsAndAcceptLegalValues) {
  ExampleOptions o;
  EXPECT_EQ(o.GetTitle(), "Example Options");
  EXPECT_DOUBLE_EQ(o.GetDouble("-radius"), 1.7);
  EXPECT_EQ(o.GetConst("-scoreType"), 0u);
  EXPECT_TRUE(o.GetBool("-useGrid"));
  EXPECT_EQ(o.GetUInt("-maxSteps"), 200u);
  EXPECT_TRUE(o.SetDouble("-radius", 2.0));
  EXPECT_TRUE(o.SetFromString("-scoreType", "OVERLAP"));
  EXPECT_EQ(o.GetConst("-scoreType"), 1u);
  // The string "no" sets the bool to false.
  EXPECT_TRUE(o.SetFromString("-useGrid", "no"));
  EXPECT_FALSE(o.GetBool("-useGrid"));
  EXPECT_TRUE(o.SetFromString("-maxSteps", "50"));
  EXPECT_EQ(o.GetString("-maxSteps"), "50");
  EXPECT_TRUE(o.Validate());
  o.Reset();
  EXPECT_DOUBLE_EQ(o.GetDouble("-radius"), 1.7);
}

TEST(KTOptions, IllegalValuesAreRefusedAndKeepTheOldValue) {
  ExampleOptions o;
  // The cases are out of range (0), unparsable, overflowing (1e999), NaN, an unknown entry, not a
  // whole number, or too large for the unsigned parameter, and each must be refused.
  const std::pair<const char*, const char*> cases[] = {
      {"-radius", "0"},      {"-radius", "abc"},   {"-radius", "1e999"}, {"-radius", "nan"},
      {"-scoreType", "3"},   {"-scoreType", "x"},  {"-useGrid", "maybe"}, {"-maxSteps", "0"},
      {"-maxSteps", "-1"},   {"-maxSteps", "1.5"}, {"-maxSteps", "99999999999"}};
  for (const auto& c : cases) {
    KTTest::CapturedReports reports;
    const std::string before = o.GetString(c.first);
    EXPECT_FALSE(o.SetFromString(c.first, c.second)) << c.first << " " << c.second;
    EXPECT_EQ(o.GetString(c.first), before);
    EXPECT_TRUE(reports.Contains(std::string("not a legal value for ") + c.first)) << reports.All();
  }
  KTTest::CapturedReports reports;
  EXPECT_FALSE(o.SetFromString("-nothing", "1"));
  EXPECT_TRUE(reports.Contains("has no parameter -nothing"));
  // A typed setter of the wrong kind is refused rather than converted.
  EXPECT_FALSE(o.SetUInt("-radius", 3)) << "wrong type";
  EXPECT_TRUE(reports.Contains("-radius has another type"));
}

TEST(KTOptions, CopiesAreDeepAndKeepTheDerivedType) {
  ExampleOptions o;
  o.SetDouble("-radius", 3.0);
  KTOptions outer("Outer Options");
  outer.AddParameter(KTStringParameter("-name", "x"));
  // The group is nested inside outer, and getters on the outer group search nested groups too.
  outer.AddOptions(o);
  std::unique_ptr<KTOptions> copy(outer.CreateCopy());
  EXPECT_DOUBLE_EQ(copy->GetDouble("-radius"), 3.0) << "nested groups are searched";
  ASSERT_NE(copy->GetOptions("Example Options"), nullptr);
  EXPECT_NE(dynamic_cast<ExampleOptions*>(copy->GetOptions("Example Options")), nullptr);
  copy->SetDouble("-radius", 4.0);
  // Changing the copy leaves outer at 3.0, so the nested group was copied rather than shared.
  EXPECT_DOUBLE_EQ(outer.GetDouble("-radius"), 3.0);
  KTOptions assigned("Other");
  // Assignment takes over the title as well as the parameters.
  assigned = *copy;
  EXPECT_EQ(assigned.GetTitle(), "Outer Options");
  EXPECT_DOUBLE_EQ(assigned.GetDouble("-radius"), 4.0);
}

TEST(KTOptions, HelpListsEveryParameterWithLegalValuesAndDefault) {
  ExampleOptions o;
  const std::string help = o.GetHelpText();
  EXPECT_NE(help.find("-radius <a number from 0.1 to 10>  (default 1.7)"), std::string::npos) << help;
  EXPECT_NE(help.find("-scoreType <tanimoto|overlap>  (default tanimoto)"), std::string::npos) << help;
  EXPECT_NE(help.find("-maxSteps <a whole number of at least 1>"), std::string::npos) << help;
}
