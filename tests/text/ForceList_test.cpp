/*
 * Tests the force list text: ReadForceList parses a comma-separated list into a ForceSet,
 * ReadForceNames does the same for names given one by one, and FormatForceList writes a set back.
 * A read returns an empty string on success and a reason on failure, after which the set must be
 * empty. Formatting and reading are checked as inverses over every combination of forces.
 */
#include "text/ForceList.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Each list switches on exactly its forces, in any order; "none" switches every one off.
TEST(ForceListTest, ListsSwitchExactlyTheirForces) {
  const struct Case {
    const char* list;
    ForceSet forces;
  } cases[] = {
      {"none", {}},
      {"drag", {Force::Drag}},
      {"gravity,drag", {Force::Drag, Force::Gravity}},
      {"virtualmass,saffman,brownian", {Force::Brownian, Force::Saffman, Force::VirtualMass}},
      {"drag,brownian,gravity,saffman,virtualmass",
       {Force::Drag, Force::Brownian, Force::Gravity, Force::Saffman, Force::VirtualMass}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // Starting from the defaults shows that a list replaces the set instead of adding to it.
    ForceSet forces = ForceSet::Defaults();
    EXPECT_EQ("", ReadForceList(c.list, forces));
    EXPECT_EQ(c.forces, forces);
  }
}

// The formatter writes what the parser reads back: every set of forces, and each canonical
// list (names in the table's order, or none) unchanged.
TEST(ForceListTest, FormattedListsReadBackAsTheirForces) {
  // Bit i of bits switches on the force whose enum value is i, so bits 5 sets the forces with
  // values 0 and 2. All 2^kForceCount sets are covered.
  for (unsigned bits = 0; bits < (1u << kForceCount); ++bits) {
    ForceSet set;
    for (const ForceRow& row : kForceRows)
      set.Set(row.force, (bits >> static_cast<int>(row.force)) & 1);
    const std::string text = FormatForceList(set);
    SCOPED_TRACE(text);
    ForceSet read = ForceSet::Defaults();
    EXPECT_EQ("", ReadForceList(text, read));
    EXPECT_EQ(set, read);
    // Formatting the read set again must give the same text, so each set has exactly one formatted
    // form.
    EXPECT_EQ(text, FormatForceList(read));
  }
  for (const char* canonical : {"none", "drag", "drag,brownian,gravity", "brownian,virtualmass",
                                "drag,brownian,gravity,saffman,virtualmass"}) {
    ForceSet read;
    ASSERT_EQ("", ReadForceList(canonical, read));
    EXPECT_EQ(canonical, FormatForceList(read));
  }
  // The default set is drag, brownian and gravity, written in table order.
  EXPECT_EQ("drag,brownian,gravity", FormatForceList(ForceSet::Defaults()));
}

TEST(ForceListTest, RefusesAnyOtherTextWithItsReason) {
  // An unknown name gets the accepted names appended, in table order and ending with none.
  const std::string names = " (drag, brownian, gravity, saffman, virtualmass or none)";
  const struct Case {
    const char* list;
    std::string reason;
  } cases[] = {
      {"drag,", "empty item in 'drag,'"},
      {",drag", "empty item in ',drag'"},
      {"drag,,gravity", "empty item in 'drag,,gravity'"},
      {",", "empty item in ','"},
      {"", "no force given (none for no forces)"},
      {"drag,drag", "'drag' is given twice"},
      {"gravity,drag,gravity", "'gravity' is given twice"},
      {"none,drag", "'none' stands alone, not in 'none,drag'"},
      {"drag,none", "'none' stands alone, not in 'drag,none'"},
      {"none,none", "'none' stands alone, not in 'none,none'"},
      {"Drag", "unknown force 'Drag'" + names},
      {"drag, brownian", "unknown force ' brownian'" + names},
      {"drag ", "unknown force 'drag '" + names},
      {"drag;gravity", "unknown force 'drag;gravity'" + names},
      {"NONE", "unknown force 'NONE'" + names},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    ForceSet forces = ForceSet::Defaults();
    EXPECT_EQ(c.reason, ReadForceList(c.list, forces));
    // A refused list leaves the set empty, neither at its defaults nor partly filled.
    EXPECT_EQ(ForceSet(), forces);
  }
}

// Names one by one follow the list's rule item for item; a comma inside a name makes no
// second item.
TEST(ForceListTest, NamesOneByOneFollowTheSameRule) {
  // Reasons quote the items joined with commas, so an empty second item shows as 'drag,'. The
  // first unknown item is the one the reason names.
  const struct Case {
    std::vector<std::string> names;
    std::string reason;
    ForceSet forces;
  } cases[] = {
      {{"drag"}, "", {Force::Drag}},
      {{"saffman", "drag"}, "", {Force::Drag, Force::Saffman}},
      {{"none"}, "", {}},
      {{}, "no force given (none for no forces)", {}},
      {{"drag", ""}, "empty item in 'drag,'", {}},
      {{"drag", "drag"}, "'drag' is given twice", {}},
      {{"none", "drag"}, "'none' stands alone, not in 'none,drag'", {}},
      {{"drag,gravity"},
       "unknown force 'drag,gravity' (drag, brownian, gravity, saffman, virtualmass or none)",
       {}},
      {{"d", "r"}, "unknown force 'd' (drag, brownian, gravity, saffman, virtualmass or none)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.names));
    ForceSet forces = ForceSet::Defaults();
    EXPECT_EQ(c.reason, ReadForceNames(c.names, forces));
    EXPECT_EQ(c.forces, forces);
  }
}

}  // namespace
}  // namespace velmora
