#include "model/RunInputs.h"

#include <gtest/gtest.h>

#include "model/FastEngine.h"
#include "text/FieldConversion.h"

namespace velmora {
namespace {

// The fast engine's default inputs are numbers, made below the text conversion: they must be
// what the run makes of the same default texts, bit for bit.
TEST(RunInputs, DefaultNumbersAreTheDefaultTextsConverted) {
  const FastRunInputs inputs;
  const struct Case {
    Field field;
    long double fastDefault;
  } cases[] = {{Field::InitPosition, inputs.releaseRatio},
               {Field::Velocity, inputs.plateVelocity},
               {Field::DiameterEdit, inputs.diameter},
               {Field::DensityEdit, inputs.density}};
  for (const Case& c : cases) {
    SCOPED_TRACE(DefaultFieldText(c.field));
    const long double converted = ParseRealField(DefaultFieldText(c.field), '.');
    EXPECT_EQ(converted, DefaultFieldNumber(c.field));
    EXPECT_EQ(converted, c.fastDefault);
  }
}

}  // namespace
}  // namespace velmora
