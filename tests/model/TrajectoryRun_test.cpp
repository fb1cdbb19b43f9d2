#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "FakeHost.h"
#include "TempDir.h"
#include "model/Errors.h"
#include "model/ForceModel.h"
#include "model/RandomGenerator.h"
#include "model/TrajectoryRun.h"

namespace velmora {
namespace {

using testing::FakeHost;
using testing::RecordingViews;
using testing::TempDir;

const std::string kReleaseLine = " 0.00000000000000E+0000 5.00000000000000E-0003\r\n";
constexpr std::size_t kLine = 48;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

class TrajectoryRunTest : public ::testing::Test {
 protected:
  void TearDown() override { SetSeedSource({}); }
  void Run() { Execute(host, views, dir.Path()); }
  std::string RunError() {
    try {
      Run();
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }
  std::string Output() const { return dir.Read("Output.plt"); }
  std::string Outplot() const { return dir.Read("Outplot.plt"); }

  TempDir dir;
  FakeHost host;
  RecordingViews views;
};

TEST_F(TrajectoryRunTest, DragOnlyAtInitialInputsIsPinned) {
  host.OnlyForces({Force::Drag});
  Run();
  const std::string output = Output();
  const std::string outplot = Outplot();
  ASSERT_EQ(output.size(), 9300 * kLine);  // 93 steps for each of 100 particles
  ASSERT_EQ(outplot.size(), 9300 * kLine + 100 * 6);
  EXPECT_EQ(Count(outplot, "Zone\r\n"), 100u);
  EXPECT_EQ(output.substr(0, kLine), kReleaseLine);
  EXPECT_EQ(Count(output, kReleaseLine), 100u);
  EXPECT_EQ(Count(output, " 5.00000000000000E-0003\r\n"), 9300u);  // no motion along y
  // Outplot holds the same lines, each particle behind its Zone line.
  std::string stripped = outplot;
  for (std::size_t at; (at = stripped.find("Zone\r\n")) != std::string::npos;) stripped.erase(at, 6);
  EXPECT_EQ(stripped, output);
  // Every particle is the same trajectory; its last written x, then its drawn end.
  EXPECT_EQ(output.substr(92 * kLine, kLine), " 7.42826946714470E-0006 5.00000000000000E-0003\r\n");
  EXPECT_NEAR(views.lastX, 7.51776e-6, 1e-11);
  EXPECT_EQ(Fnv1a(output), 15106706922987661371u) << "pinned bytes changed";
  EXPECT_EQ(views.replotPairs, 9301);
  EXPECT_EQ(host.steps, 9300);
}

}  // namespace
}  // namespace velmora
