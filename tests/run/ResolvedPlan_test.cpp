// A run's fields converted once and their errors raised where the run first needs each value:
// the set-up's order (the particle count, the diameter, the density, the time step, the release
// height), then the plate velocity at the first step, and only where a force reads it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "run/Ensemble.h"
#include "run/EnsembleHost.h"
#include "support/UserLocale.h"

namespace velmora {
namespace {

// Each field's text that is no number, and its message.
struct BadText {
  Field field;
  const char* text;
  const char* message;
};
constexpr BadText kBad[] = {
    {Field::NumParticle, "n?", "'n?' is not a valid integer value"},
    {Field::DiameterEdit, "d?", "'d?' is not a valid floating point value"},
    {Field::DensityEdit, "r?", "'r?' is not a valid floating point value"},
    {Field::InitPosition, "y?", "'y?' is not a valid floating point value"},
    {Field::Velocity, "u?", "'u?' is not a valid floating point value"},
};

FieldInput& InputOf(EnsemblePlan& plan, Field field) {
  switch (field) {
    case Field::InitPosition: return plan.initPosition;
    case Field::Velocity: return plan.velocity;
    case Field::DiameterEdit: return plan.diameter;
    case Field::DensityEdit: return plan.density;
    case Field::NumParticle: break;
  }
  return plan.particles;
}

// What a run or its set-up check came to: "ran" with its particles, or the error's message
// with the field it names ("DiameterEdit: 'd?' is ...", "-: Floating point ...").
std::string Outcome(const std::function<long()>& run) {
  try {
    return "ran " + std::to_string(run());
  } catch (const FieldConvertError& e) {
    static const char* const names[] = {"InitPosition", "Velocity", "DiameterEdit",
                                        "DensityEdit", "NumParticle"};
    return std::string(names[static_cast<int>(e.WhichField())]) + ": " + e.what();
  } catch (const Error& e) {
    return std::string("-: ") + e.what();
  }
}

struct Case {
  const char* name;
  std::vector<Field> bad;  // the fields holding no number
  ForceSet forces;
  const char* run;    // the run's outcome, on either engine and any number of threads
  const char* check;  // CheckEnsembleSetUp's on the exact engine
  const char* fastCheck = nullptr;  // on the fast engine, where it differs
  // Fields given other texts: the release height ratio, the diameter, the particle count.
  const char* initPosition = "0.5";
  const char* diameter = "1.0";
  const char* particles = "3";
};

const ForceSet kNone = {};
const ForceSet kLift = {Force::Saffman};
const ForceSet kDrag = {Force::Drag};
const ForceSet kStill = {Force::Gravity, Force::Brownian, Force::VirtualMass};

const Case kCases[] = {
    // One field at a time: each fails where the run reads it.
    {"particles", {Field::NumParticle}, ForceSet::Defaults(),
     "NumParticle: 'n?' is not a valid integer value",
     "NumParticle: 'n?' is not a valid integer value"},
    {"diameter", {Field::DiameterEdit}, kNone,
     "DiameterEdit: 'd?' is not a valid floating point value",
     "DiameterEdit: 'd?' is not a valid floating point value"},
    {"density", {Field::DensityEdit}, kNone,
     "DensityEdit: 'r?' is not a valid floating point value",
     "DensityEdit: 'r?' is not a valid floating point value"},
    {"release height", {Field::InitPosition}, ForceSet::Defaults(),
     "InitPosition: 'y?' is not a valid floating point value",
     "InitPosition: 'y?' is not a valid floating point value"},
    // The plate velocity is read by drag and by Saffman lift only, at the first step.
    {"velocity, drag", {Field::Velocity}, kDrag,
     "Velocity: 'u?' is not a valid floating point value", "ran 0",
     "Velocity: 'u?' is not a valid floating point value"},
    {"velocity, lift", {Field::Velocity}, kLift,
     "Velocity: 'u?' is not a valid floating point value", "ran 0",
     "Velocity: 'u?' is not a valid floating point value"},
    {"velocity, defaults", {Field::Velocity}, ForceSet::Defaults(),
     "Velocity: 'u?' is not a valid floating point value", "ran 0",
     "Velocity: 'u?' is not a valid floating point value"},
    {"velocity, neither drag nor lift", {Field::Velocity}, kStill, "ran 3", "ran 0"},
    {"velocity, no force", {Field::Velocity}, kNone, "ran 3", "ran 0"},
    // No particle takes a step, so nothing reads the plate velocity.
    {"velocity, release at the plate", {Field::Velocity}, ForceSet::Defaults(), "ran 3",
     "ran 0", nullptr, "0"},
    {"velocity, no particle", {Field::Velocity}, kDrag, "ran 0", "ran 0", nullptr, "0.5", "1.0",
     "0"},
    // Several at once: the first the run reads.
    {"all five", {Field::NumParticle, Field::DiameterEdit, Field::DensityEdit,
                  Field::InitPosition, Field::Velocity},
     ForceSet::Defaults(), "NumParticle: 'n?' is not a valid integer value",
     "NumParticle: 'n?' is not a valid integer value"},
    {"diameter and density", {Field::DiameterEdit, Field::DensityEdit}, ForceSet::Defaults(),
     "DiameterEdit: 'd?' is not a valid floating point value",
     "DiameterEdit: 'd?' is not a valid floating point value"},
    {"density and release height", {Field::DensityEdit, Field::InitPosition}, kNone,
     "DensityEdit: 'r?' is not a valid floating point value",
     "DensityEdit: 'r?' is not a valid floating point value"},
    {"release height and velocity", {Field::InitPosition, Field::Velocity}, kDrag,
     "InitPosition: 'y?' is not a valid floating point value",
     "InitPosition: 'y?' is not a valid floating point value"},
    // The time step comes between the density and the release height.
    {"zero diameter, bad density", {Field::DensityEdit}, kNone,
     "DensityEdit: 'r?' is not a valid floating point value",
     "DensityEdit: 'r?' is not a valid floating point value", nullptr, "0.5", "0"},
    {"zero diameter, bad release height", {Field::InitPosition}, kNone,
     "-: Floating point division by zero", "-: Floating point division by zero", nullptr,
     "0.5", "0"},
    // A negative count fails at the progress range, before the diameter is read.
    {"negative count, bad diameter", {Field::DiameterEdit}, kNone,
     "-: TProgressBar property out of range", "-: TProgressBar property out of range",
     nullptr, "0.5", "1.0", "-1"},
};

TEST(ResolvedPlanTest, EachFieldFailsWhereTheRunFirstNeedsIt) {
  testing::UserLocale locale;
  for (const Case& c : kCases) {
    for (Engine engine : {Engine::Exact, Engine::Fast}) {
      for (int jobs : {1, 4}) {
        SCOPED_TRACE(std::string(c.name) + (engine == Engine::Exact ? ", exact" : ", fast") +
                     " on " + std::to_string(jobs) + " threads");
        EnsemblePlan plan;
        plan.initPosition = c.initPosition;
        plan.velocity = "0.5";
        plan.diameter = c.diameter;
        plan.density = "1000";
        plan.particles = c.particles;
        for (Field field : c.bad)
          for (const BadText& bad : kBad)
            if (bad.field == field) InputOf(plan, field) = bad.text;
        plan.forces = c.forces;
        plan.engine = engine;
        plan.jobs = jobs;
        plan.seed = 5;
        long particles = 0;
        EnsembleSinks sinks;
        sinks.particle = [&](const ParticleEnd&) { ++particles; };
        EXPECT_EQ(Outcome([&] { return RunEnsemble(plan, sinks).released; }), c.run);
        // The particles before the failing one reach the sinks; none here fails later than
        // the first particle's first step.
        if (std::string(c.run).rfind("ran ", 0) != 0) {
          EXPECT_EQ(particles, 0);
        }
        const char* check = engine == Engine::Fast && c.fastCheck ? c.fastCheck : c.check;
        EXPECT_EQ(Outcome([&] {
                    CheckEnsembleSetUp(plan);
                    return 0L;
                  }),
                  check);
      }
    }
  }
}

}  // namespace
}  // namespace velmora
