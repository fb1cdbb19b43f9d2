// The fates file's rows: each reads back as written, and only what the run itself writes
// reads back at all, so that a merge takes over no row that a run would not have written.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "run/FatesTable.h"

namespace velmora {
namespace {

// The row is checked against its exact text, read back and written again; each row in others reads
// to the same numbers but must be refused, so only the spelling FatesRow itself produces parses at
// all.
TEST(FatesTableTest, OnlyTheRunsOwnSpellingReadsBack) {
  ParticleEnd end;
  end.fate = ParticleFate::LowerPlate;
  end.steps = 42;
  end.t = 0.0012891344383057094;
  end.x = 1.0160301405847352e-06;
  end.y = -5.982472163216977e-08;
  end.yMax = 3e-06;
  end.yMin = -5.982472163216977e-08;
  // 2147483647 is the largest int, the largest particle number the particle field takes.
  end.particle = 2147483647;
  const std::string row = FatesRow(end);
  ASSERT_EQ(row,
            "2147483647,lower_plate,42,0.0012891344383057094,1.0160301405847352e-06,"
            "-5.982472163216977e-08,3e-06,-5.982472163216977e-08\r\n");
  ParticleEnd back;
  ASSERT_TRUE(ParseFatesRow(row, back));
  EXPECT_EQ(back.particle, 2147483647);
  // Writing what was read gives the same bytes, so no field is lost or spelled differently on the
  // way through.
  EXPECT_EQ(FatesRow(back), row);

  // Each reads as the same numbers, but no run writes it so.
  const struct {
    const char* name;
    std::string row;
  } others[] = {
      {"a leading zero", "02,lower_plate,42,0.0012891344383057094,1.0160301405847352e-06,"
                         "-5.982472163216977e-08,3e-06,-5.982472163216977e-08\r\n"},
      {"a trailing zero", "2,lower_plate,42,0.0012891344383057094,1.0160301405847352e-06,"
                          "-5.982472163216977e-08,3.0e-06,-5.982472163216977e-08\r\n"},
      {"another exponent", "2,lower_plate,42,0.0012891344383057094,1.0160301405847352e-06,"
                           "-5.982472163216977e-08,0.000003,-5.982472163216977e-08\r\n"},
      {"a field more", "2,lower_plate,42,0.0012891344383057094,1.0160301405847352e-06,"
                       "-5.982472163216977e-08,3e-06,-5.982472163216977e-08,0\r\n"},
      {"a bare line feed", "2,lower_plate,42,0.0012891344383057094,1.0160301405847352e-06,"
                           "-5.982472163216977e-08,3e-06,-5.982472163216977e-08\n"},
      {"an unknown fate", "2,wall,42,0.0012891344383057094,1.0160301405847352e-06,"
                          "-5.982472163216977e-08,3e-06,-5.982472163216977e-08\r\n"},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.name);
    // back still holds the good row's parse; only the refusal is checked here, not whether back
    // was left untouched.
    EXPECT_FALSE(ParseFatesRow(other.row, back));
  }
}

// A row written and read back is the same end, to the bit, for values at the edges of what
// a cell holds; the longest of them is as long as a row can be.
TEST(FatesTableTest, ARowReadBackIsTheSameEndForAwkwardValues) {
  constexpr double kLowestNormal = std::numeric_limits<double>::min();
  constexpr double kSmallestDenormal = std::numeric_limits<double>::denorm_min();
  // The smallest normal less one unit of the smallest denormal is the largest denormal: zero
  // exponent, every mantissa bit set.
  constexpr double kLargestDenormal = kLowestNormal - kSmallestDenormal;
  constexpr double kLargest = std::numeric_limits<double>::max();
  constexpr std::int64_t kMostSteps = std::numeric_limits<std::int64_t>::max();
  // The minus sign makes this step count one character longer than kMostSteps, so it belongs in
  // the longest-cells case.
  constexpr std::int64_t kFewestSteps = std::numeric_limits<std::int64_t>::min();
  const struct Case {
    const char* name;
    std::int64_t particle;
    ParticleFate fate;
    std::int64_t steps;
    double t, x, y, yMax, yMin;
  } cases[] = {
      {"zeros of both signs", 1, ParticleFate::LowerPlate, 0, 0.0, -0.0, -0.0, 0.0, -0.0},
      {"denormals", 2, ParticleFate::UpperPlate, 1, kSmallestDenormal, -kSmallestDenormal,
       kLargestDenormal, -kLargestDenormal, 4.9406564584124654e-322},
      {"the largest particle number and step count", 2147483647, ParticleFate::TimeLimit,
       kMostSteps, kLargest, -kLargest, 0.01, 1e-300, 1e300},
      {"the longest cells", -2147483648LL, ParticleFate::LowerPlate, kFewestSteps,
       -kLowestNormal, -kLowestNormal, -kLowestNormal, -kLowestNormal, -kLowestNormal},
      {"a particle past the x limit", 3, ParticleFate::XLimit, 100001, 0.0012891344383057094,
       7.500000000000001e-06, 0.004999999999999999, 0.005000000000000001, 0.1 + 0.2},
  };
  // longest holds the longest row over all cases, compared with kLongestFatesRow after the loop.
  std::size_t longest = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParticleEnd end;
    end.particle = c.particle;
    end.fate = c.fate;
    end.steps = c.steps;
    end.t = c.t;
    end.x = c.x;
    end.y = c.y;
    end.yMax = c.yMax;
    end.yMin = c.yMin;
    const std::string row = FatesRow(end);
    longest = std::max(longest, row.size());
    // A fate's name must fit kLongestFateName, which the longest row depends on.
    EXPECT_LE(std::strlen(FateName(c.fate)), kLongestFateName);
    ParticleEnd back;
    // back starts with a fate other than the case's, so the fate check below fails unless the
    // parse wrote it.
    back.fate = c.fate == ParticleFate::XLimit ? ParticleFate::LowerPlate : ParticleFate::XLimit;
    ASSERT_TRUE(ParseFatesRow(row, back)) << row;
    EXPECT_EQ(back.particle, c.particle);
    EXPECT_EQ(back.fate, c.fate);
    EXPECT_EQ(back.steps, c.steps);
    const double written[] = {c.t, c.x, c.y, c.yMax, c.yMin};
    const double read[] = {back.t, back.x, back.y, back.yMax, back.yMin};
    for (int k = 0; k < 5; ++k) {
      SCOPED_TRACE(k);
      // Comparing bits rather than values makes -0.0 differ from 0.0 and each denormal count
      // exactly; with == on doubles a lost sign of zero would pass.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(read[k]), std::bit_cast<std::uint64_t>(written[k]));
    }
  }
  // The longest-cells case pairs the most negative particle number and step count with -DBL_MIN in
  // all five double cells, so the constant is checked against that row.
  EXPECT_EQ(longest, kLongestFatesRow);
}

}  // namespace
}  // namespace velmora
