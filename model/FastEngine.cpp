#include "model/FastEngine.h"

#include <hwy/aligned_allocator.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "model/Constants.h"
#include "model/Errors.h"
#include "model/FastEngineBatch.h"
#include "model/FloatingPoint.h"
#include "model/ModelTerms.h"

namespace velmora {

namespace {

using fast_detail::Batch;
using fast_detail::Constants;

// Steps each vector of a batch takes per call of the kernel; between calls the driver
// gives lanes that the order window held back their next particle.
constexpr std::int64_t kStepsPerCall = 1024;

// The widest vector of any target (AVX-512: 8 doubles); a batch is a multiple of it.
constexpr int kLaneMultiple = 8;

// A factor as the vector step holds it (fast_detail::Factor). Beyond the double range it
// becomes a double in [2^1022, 2^1023) times powers of two; any finite factor of 2^2100 or
// more acts alike, as every nonzero double times it is beyond the range.
fast_detail::Factor SplitFactor(long double f) {
  fast_detail::Factor split;
  if (!(std::fabs(f) >= 0x1p1023L) || std::isinf(f)) {
    split.value = static_cast<double>(f);
    return split;
  }
  const int exponent = std::ilogb(f);
  split.value = static_cast<double>(std::ldexp(f, 1022 - exponent));
  const int power = std::min(exponent, 2100) - 1022;
  split.scale = std::ldexp(1.0, std::min(power, 1023));
  split.rescale = std::ldexp(1.0, power - std::min(power, 1023));
  return split;
}

void SetRoundKeys(Constants& c, std::uint64_t seed) {
  PhiloxKey key = PhiloxSeedKey(seed);
  for (int r = 0; r < kPhiloxRounds; ++r) {
    c.roundKey0[r] = key[0];
    c.roundKey1[r] = key[1];
    key[0] += kPhiloxWeyl0;
    key[1] += kPhiloxWeyl1;
  }
}

// One call of Run: a batch of lanes, the particles still to start, and the finished ones
// waiting for their turn to be handed out.
class Driver {
 public:
  Driver(const Constants& c, const FastEngineOptions& options, std::int64_t first,
         std::int64_t last, const std::function<void(const ParticleEnd&)>& each)
      : m_c(c),
        m_first(first),
        m_last(last),
        m_next(first),
        m_delivered(first),
        m_window(std::clamp<std::int64_t>(options.orderWindow, 1, last - first + 1)),
        m_each(each),
        m_waiting(static_cast<std::size_t>(m_window)),
        m_done(static_cast<std::size_t>(m_window), false) {
    const int lanes = std::max(options.batchLanes, 1);
    m_batch.lanes =
        static_cast<std::size_t>((lanes + kLaneMultiple - 1) / kLaneMultiple * kLaneMultiple);
    m_reals = hwy::AllocateAligned<double>(m_batch.lanes * fast_detail::kRealColumns);
    m_words = hwy::AllocateAligned<std::uint64_t>(m_batch.lanes * fast_detail::kWordColumns);
    for (int k = 0; k < fast_detail::kRealColumns; ++k)
      m_batch.real[k] = m_reals.get() + k * m_batch.lanes;
    for (int k = 0; k < fast_detail::kWordColumns; ++k)
      m_batch.word[k] = m_words.get() + k * m_batch.lanes;
    std::fill_n(m_reals.get(), m_batch.lanes * fast_detail::kRealColumns, 0.0);
    std::fill_n(m_words.get(), m_batch.lanes * fast_detail::kWordColumns, 0);
    for (std::size_t lane = 0; lane < m_batch.lanes; ++lane) Idle(lane);
    m_batch.retire = [](void* owner, std::size_t lane) {
      static_cast<Driver*>(owner)->Retire(lane);
    };
    m_batch.owner = this;
  }

  void Run() {
    TopUp();
    while (m_activeLanes > 0) {
      fast_detail::AdvanceBatch(m_c, m_batch, kStepsPerCall);
      TopUp();
    }
  }

  // A single particle, one step per kernel call, its position handed to path after each;
  // Retire hands on the one that ends it.
  void RunTraced(const std::function<void(double, double)>& path) {
    m_path = &path;
    TopUp();
    while (m_activeLanes > 0) {
      fast_detail::AdvanceBatch(m_c, m_batch, 1);
      if (m_batch.word[fast_detail::kActive][0] != 0)
        path(m_batch.real[fast_detail::kX][0], m_batch.real[fast_detail::kY][0]);
    }
  }

 private:
  std::size_t Slot(std::int64_t particle) const {
    return static_cast<std::size_t>((particle - m_first) % m_window);
  }

  // Gives every idle lane a particle, as far as the order window allows.
  void TopUp() {
    for (std::size_t lane = 0; lane < m_batch.lanes; ++lane) {
      if (m_batch.word[fast_detail::kActive][lane] == 0 && !Start(lane)) break;
    }
  }

  // An idle lane sits inside the gap at rest, so that its arithmetic, which goes on with
  // the others', stays finite and normal.
  void Idle(std::size_t lane) {
    for (int k = 0; k < fast_detail::kRealColumns; ++k) m_batch.real[k][lane] = 0;
    m_batch.real[fast_detail::kY][lane] = m_c.gap / 2;
    m_batch.word[fast_detail::kActive][lane] = 0;
  }

  // Puts the next particle in the lane, or leaves it idle; false when none may start now.
  bool Start(std::size_t lane) {
    if (m_next > m_last || m_next >= m_delivered + m_window) return false;
    double* const* r = m_batch.real;
    std::uint64_t* const* w = m_batch.word;
    for (int k = 0; k < fast_detail::kRealColumns; ++k) r[k][lane] = 0;
    r[fast_detail::kY][lane] = m_c.y0;
    r[fast_detail::kYMax][lane] = m_c.y0;
    r[fast_detail::kYMin][lane] = m_c.y0;
    r[fast_detail::kStartY][lane] = m_c.y0;
    w[fast_detail::kParticle][lane] = static_cast<std::uint64_t>(m_next++);
    w[fast_detail::kStep][lane] = 0;
    w[fast_detail::kWindowEnd][lane] = kDiffusionBurnInSteps;
    w[fast_detail::kBurnIn][lane] = ~std::uint64_t{0};
    w[fast_detail::kActive][lane] = ~std::uint64_t{0};
    ++m_activeLanes;
    return true;
  }

  void Retire(std::size_t lane) {
    double* const* r = m_batch.real;
    std::uint64_t* const* w = m_batch.word;
    const auto particle = static_cast<std::int64_t>(w[fast_detail::kParticle][lane]);
    ParticleEnd& result = m_waiting[Slot(particle)];
    result.particle = particle;
    result.steps = static_cast<std::int64_t>(w[fast_detail::kStep][lane]);
    result.t = m_c.times[result.steps];
    result.x = r[fast_detail::kX][lane];
    result.y = r[fast_detail::kY][lane];
    result.yMax = r[fast_detail::kYMax][lane];
    result.yMin = r[fast_detail::kYMin][lane];
    // Without an infinity first, nothing in the step makes a NaN: either means an overflow.
    for (const double value : {result.t, result.x, result.y, r[fast_detail::kU][lane],
                               r[fast_detail::kV][lane]}) {
      if (!std::isfinite(value)) throw MathError("Floating point overflow");
    }
    // Only a particle that failed an exit test is retired: the kernel's tests against the
    // double nearest each limit give the same answers for doubles, so one fails here too.
    result.fate = ExitFate(result.x, result.y, result.t, m_c.tMax)
                      .value_or(ParticleFate::XLimit);
    DiffusionSample& s = result.diffusion;
    s.windows = r[fast_detail::kWindows][lane];
    s.x = {r[fast_detail::kSx1][lane], r[fast_detail::kSx2][lane], r[fast_detail::kSx3][lane],
           r[fast_detail::kSx4][lane]};
    s.y = {r[fast_detail::kSy1][lane], r[fast_detail::kSy2][lane], r[fast_detail::kSy3][lane],
           r[fast_detail::kSy4][lane]};
    s.u2 = r[fast_detail::kSu2][lane];
    s.u2Squared = r[fast_detail::kSu2Sq][lane];
    s.v2 = r[fast_detail::kSv2][lane];
    s.v2Squared = r[fast_detail::kSv2Sq][lane];
    m_done[Slot(particle)] = true;
    if (m_path) (*m_path)(result.x, result.y);

    Idle(lane);
    --m_activeLanes;
    Deliver();
    Start(lane);
  }

  // Hands out the finished particles that are next in order.
  void Deliver() {
    while (m_delivered <= m_last && m_done[Slot(m_delivered)]) {
      m_done[Slot(m_delivered)] = false;
      m_each(m_waiting[Slot(m_delivered)]);
      ++m_delivered;
    }
  }

  const Constants& m_c;
  const std::int64_t m_first, m_last;
  std::int64_t m_next;       // the next particle to start
  std::int64_t m_delivered;  // the next particle to hand out
  const std::int64_t m_window;
  const std::function<void(const ParticleEnd&)>& m_each;
  std::vector<ParticleEnd> m_waiting;  // by Slot
  std::vector<bool> m_done;
  Batch m_batch;
  hwy::AlignedFreeUniquePtr<double[]> m_reals;
  hwy::AlignedFreeUniquePtr<std::uint64_t[]> m_words;
  std::size_t m_activeLanes = 0;
  const std::function<void(double, double)>* m_path = nullptr;
};

// The forced target, in Highway's mask form; 0 for the automatic choice.
std::int64_t g_forcedTarget = 0;

}  // namespace

FastEngine::FastEngine(const FastRunInputs& inputs, FastEngineOptions options)
    : m_inputs(inputs), m_options(options) {
  // The exact run's set-up, with its errors: d, the time step, the time limit, y0.
  ClearFloatingPointErrors();
  m_d = DiameterMetres(inputs.diameter);
  m_dt = velmora::TimeStep(m_d, inputs.density);
  m_tMax = velmora::TimeLimit(m_dt);
  m_y0 = velmora::ReleaseHeight(inputs.releaseRatio);
  // Every particle starts alike, so either all take steps or none does.
  m_takesSteps = !ExitFate(0, m_y0, 0, m_tMax);
  if (!m_takesSteps) return;

  // The exact run's time: each t + dt formed in extended precision and rounded to double,
  // which now and then differs from a double sum in the last bit, and then moves the step at
  // which a particle runs out of time. Below the limit of some 2^17·dt, a rounding of t costs
  // at most 2^-36·dt, so the loop ends after 100000 or 100001 steps.
  m_times.reserve(static_cast<std::size_t>(kStepsPerParticle) + 2);
  double t = 0;
  m_times.push_back(t);
  while (t < m_tMax) {
    try {
      t = StoreFiniteSum(t, m_dt);
    } catch (const MathError&) {
      // The exact run fails at this step; a particle that takes it ends the run here.
      t = HUGE_VAL;
    }
    m_times.push_back(t);
  }

  const ForceSet& f = inputs.forces;
  try {
    // The exact engine's first step at the release point, term by term: where it fails,
    // every particle fails alike, and Run reports it.
    ClearFloatingPointErrors();
    const double rhoP = Store(inputs.density);
    m_tau = velmora::RelaxationTime(m_d, rhoP);
    const long double plateVelocity = inputs.plateVelocity;
    long double aY = 0;
    if (f.Has(Force::Drag)) {
      const double uf = GasVelocity(plateVelocity, m_y0);
      Store(uf / static_cast<long double>(m_tau));
    }
    if (f.Has(Force::Gravity)) aY = Store(aY - kGravity);
    long double shearRoot = 0;
    if (f.Has(Force::Saffman)) {
      const double uf = GasVelocity(plateVelocity, m_y0);
      const long double s = uf * SaffmanFactor(m_d);
      shearRoot = ShearRoot(plateVelocity);
      aY = Store(aY + shearRoot * s);
    }
    if (f.Has(Force::Brownian)) {
      m_amplitude = BrownianAmplitude(BrownianIntensity(m_d, m_tau, rhoP), m_dt);
    }
    long double virtualMass = 0;
    if (f.Has(Force::VirtualMass)) {
      virtualMass = VirtualMassFactor(rhoP);
    }

    // The factors that the vector step multiplies by, where the exact engine divides. They
    // stay in extended precision: one beyond the double range is no error of the run.
    if (f.Has(Force::Drag) || f.Has(Force::Saffman)) m_shearRate = ShearRate(plateVelocity);
    if (f.Has(Force::Drag)) m_inverseTau = 1.0L / m_tau;
    if (f.Has(Force::Saffman)) m_saffman = shearRoot * SaffmanFactor(m_d);
    if (f.Has(Force::VirtualMass)) m_virtualMass = virtualMass / m_dt;
  } catch (const MathError& error) {
    m_stepError = error.what();
  }
}

void FastEngine::Run(std::int64_t first, std::int64_t last,
                     const std::function<void(const ParticleEnd&)>& each) const {
  if (last < first) return;
  if (first < 1) throw std::invalid_argument("particles are counted from 1");
  if (!m_takesSteps) {
    // Every particle ends at its release, by the first exit test that fails there.
    ParticleEnd result;
    result.fate = *ExitFate(0, m_y0, 0, m_tMax);
    result.y = result.yMax = result.yMin = m_y0;
    for (std::int64_t i = first; i <= last; ++i) {
      result.particle = i;
      each(result);
    }
    return;
  }
  if (!m_stepError.empty()) throw MathError(m_stepError);
  Constants c;
  SetUp(c);
  Driver(c, m_options, first, last, each).Run();
}

void FastEngine::Trace(std::int64_t i,
                       const std::function<void(double x, double y)>& each) const {
  if (i < 1) throw std::invalid_argument("particles are counted from 1");
  if (!m_takesSteps) return;
  if (!m_stepError.empty()) throw MathError(m_stepError);
  Constants c;
  SetUp(c);
  FastEngineOptions one = m_options;
  one.batchLanes = 1;
  const std::function<void(const ParticleEnd&)> ignore = [](const ParticleEnd&) {};
  Driver(c, one, i, i, ignore).RunTraced(each);
}

void FastEngine::SetUp(Constants& c) const {
  c.dt = m_dt;
  c.tMax = m_tMax;
  c.times = m_times.data();
  c.stepLimit = m_times.size() - 1;
  c.y0 = m_y0;
  c.gap = static_cast<double>(kGapHeight);
  c.xLimit = static_cast<double>(kTracedLength);
  const ForceSet& f = m_inputs.forces;
  c.drag = f.Has(Force::Drag);
  c.brownian = f.Has(Force::Brownian);
  c.gravity = f.Has(Force::Gravity);
  c.saffman = f.Has(Force::Saffman);
  c.virtualMass = f.Has(Force::VirtualMass);
  c.diffusion = m_options.diffusion;
  c.inverseTau = SplitFactor(m_inverseTau);
  c.shearRate = SplitFactor(m_shearRate);
  c.gravityAcceleration = static_cast<double>(kGravity);
  c.saffmanFactor = SplitFactor(m_saffman);
  c.amplitude = SplitFactor(m_amplitude);
  c.virtualMassFactor = SplitFactor(m_virtualMass);
  SetRoundKeys(c, m_inputs.seed);
}

std::vector<ParticleEnd> FastEngine::RunRange(std::int64_t first,
                                                     std::int64_t last) const {
  std::vector<ParticleEnd> results;
  if (last >= first) results.reserve(static_cast<std::size_t>(last - first + 1));
  Run(first, last, [&](const ParticleEnd& r) { results.push_back(r); });
  return results;
}

std::string SimdTargetName() { return fast_detail::DispatchedTargetName(); }

std::vector<std::string> SimdTargetNames() {
  hwy::SetSupportedTargetsForTest(0);
  std::vector<std::string> names;
  for (const std::int64_t target : hwy::SupportedAndGeneratedTargets())
    names.emplace_back(hwy::TargetName(target));
  hwy::SetSupportedTargetsForTest(g_forcedTarget);
  hwy::GetChosenTarget().Update(hwy::SupportedTargets());
  return names;
}

void SetSimdTarget(const std::string& name) {
  std::int64_t chosen = 0;
  if (!name.empty()) {
    hwy::SetSupportedTargetsForTest(0);
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
      if (name == hwy::TargetName(target)) chosen = target;
    }
    if (chosen == 0) {
      hwy::SetSupportedTargetsForTest(g_forcedTarget);
      throw std::invalid_argument("no SIMD target " + name + " on this processor");
    }
  }
  g_forcedTarget = chosen;
  hwy::SetSupportedTargetsForTest(chosen);
  hwy::GetChosenTarget().Update(hwy::SupportedTargets());
}

namespace {

// Users' names for Highway's targets; every AVX-512 variant is "avx512".
std::string ChoiceOf(const std::string& target) {
  if (target.rfind("AVX3", 0) == 0) return "avx512";
  if (target == "AVX2") return "avx2";
  if (target == "SSE4") return "sse4";
  if (target == "SSSE3") return "ssse3";
  if (target == "SCALAR" || target == "EMU128") return "scalar";
  return {};
}

// Highway's name of the best target this processor has for a choice; empty where none.
std::string TargetOfChoice(const std::string& choice) {
  static const std::vector<std::string> targets = SimdTargetNames();
  for (const std::string& target : targets)
    if (ChoiceOf(target) == choice) return target;
  return {};
}

constexpr const char* kKnownChoices[] = {"avx512", "avx2", "sse4", "ssse3", "scalar"};

}  // namespace

std::vector<std::string> SimdChoices() {
  std::vector<std::string> choices;
  for (const char* choice : kKnownChoices)
    if (!TargetOfChoice(choice).empty()) choices.emplace_back(choice);
  return choices;
}

std::string SimdChoiceProblem(const std::string& choice) {
  if (choice.empty() || !TargetOfChoice(choice).empty()) return {};
  std::string have;
  for (const std::string& c : SimdChoices()) have += (have.empty() ? "" : ", ") + c;
  const bool known = std::find(std::begin(kKnownChoices), std::end(kKnownChoices), choice) !=
                     std::end(kKnownChoices);
  if (known) return "no target '" + choice + "' on this processor (have: " + have + ")";
  return "unknown target '" + choice + "' (this processor has: " + have + ")";
}

void ChooseSimd(const std::string& choice) {
  const std::string problem = SimdChoiceProblem(choice);
  if (!problem.empty()) throw std::invalid_argument(problem);
  const std::string target = choice.empty() ? std::string() : TargetOfChoice(choice);
  const std::string current =
      g_forcedTarget == 0 ? std::string() : std::string(hwy::TargetName(g_forcedTarget));
  if (target != current) SetSimdTarget(target);
}

std::size_t FastStageLoop(const std::string& stage, std::int64_t iterations) {
  static const char* const kStages[] = {"generator", "uniforms", "normals", "forces", "exits"};
  const auto* found = std::find(std::begin(kStages), std::end(kStages), stage);
  if (found == std::end(kStages)) throw std::invalid_argument("no stage " + stage);
  FastRunInputs inputs;
  inputs.plateVelocity = 0;
  const FastEngine engine(inputs);
  Constants c;
  engine.SetUp(c);
  volatile double sink = fast_detail::StageLoop(c, static_cast<int>(found - kStages), iterations);
  static_cast<void>(sink);
  return fast_detail::LanesPerVector();
}

void FastBoxMuller(const std::uint64_t* w01, const std::uint64_t* w23, std::size_t count,
                   double* etaX, double* etaY) {
  fast_detail::BoxMullerOfWords(w01, w23, count, etaX, etaY);
}

void FastBrownianPairs(std::uint64_t seed, std::uint64_t first, std::uint32_t step,
                       std::size_t count, double* etaX, double* etaY) {
  Constants c;
  SetRoundKeys(c, seed);
  fast_detail::BrownianPairs(c, first, step, count, etaX, etaY);
}

}  // namespace velmora
