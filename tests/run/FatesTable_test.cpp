// The fates file's rows: each reads back as written, and only what the run itself writes
// reads back at all, so that a merge takes over no row that a run would not have written.
#include <gtest/gtest.h>

#include <string>

#include "run/FatesTable.h"

namespace velmora {
namespace {

TEST(FatesTableTest, OnlyTheRunsOwnSpellingReadsBack) {
  ParticleEnd end;
  end.fate = ParticleFate::LowerPlate;
  end.steps = 42;
  end.t = 0.0012891344383057094;
  end.x = 1.0160301405847352e-06;
  end.y = -5.982472163216977e-08;
  end.yMax = 3e-06;
  end.yMin = -5.982472163216977e-08;
  const std::string row = FatesRow(2147483647, end);
  ASSERT_EQ(row,
            "2147483647,lower_plate,42,0.0012891344383057094,1.0160301405847352e-06,"
            "-5.982472163216977e-08,3e-06,-5.982472163216977e-08\r\n");
  int i = 0;
  ParticleEnd back;
  ASSERT_TRUE(ParseFatesRow(row, i, back));
  EXPECT_EQ(i, 2147483647);
  EXPECT_EQ(FatesRow(i, back), row);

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
    EXPECT_FALSE(ParseFatesRow(other.row, i, back));
  }
}

}  // namespace
}  // namespace velmora
