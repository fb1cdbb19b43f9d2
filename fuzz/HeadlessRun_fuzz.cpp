// A whole run with no window, on arbitrary texts in the five fields and arbitrary switches,
// with at most 2 particles (inputs asking for more are rejected to bound the work), in a
// directory of its own and with the real plot views drawing on their pictures. Every
// outcome is a normal end with sound files, or one of the program's messages; either way
// no descriptor is left open.
// Input: byte 0 holds the five switches (bits 0-4), the decimal separator (bit 5: ',')
// and the random seed's start (bits 6-7); then the texts of InitPosition, Velocity,
// DiameterEdit, DensityEdit and NumParticle, separated by '\n'. Missing texts keep the
// window's initial ones, but for one particle instead of 100.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/Errors.h"
#include "model/RandomGenerator.h"
#include "model/TrajectoryRun.h"
#include "output/PlotViews.h"
#include "output/TrajectoryFiles.h"
#include "support/Descriptors.h"
#include "support/DesignViewHost.h"
#include "support/FakeHost.h"
#include "support/FileBytes.h"
#include "support/FixedSeeds.h"
#include "support/TempDir.h"
#include "text/ErrorText.h"
#include "text/FieldConversion.h"

namespace {

using velmora::testing::ProcessTempDir;

using velmora::Field;
using velmora::Force;

constexpr int kMaxParticles = 2;
constexpr long kMaxStepsPerParticle = 100001;

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "%s %s\n", what, detail.c_str());
  std::abort();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// " d.ddddddddddddddE+dddd" or with "-" in front; returns its value.
double FieldValue(const char* f) {
  if ((f[0] != ' ' && f[0] != '-') || !IsDigit(f[1]) || f[2] != '.' || f[17] != 'E' ||
      (f[18] != '+' && f[18] != '-'))
    Fail("malformed number field", std::string(f, 23));
  for (int i = 3; i < 17; ++i)
    if (!IsDigit(f[i])) Fail("malformed number field", std::string(f, 23));
  for (int i = 19; i < 23; ++i)
    if (!IsDigit(f[i])) Fail("malformed number field", std::string(f, 23));
  return std::strtod(std::string(f, 23).c_str(), nullptr);
}

// Output.plt: whole 48-byte lines, heights strictly inside the gap as written, x short of
// the traced length; Outplot.plt: the same lines behind one "Zone" per particle.
void CheckFiles(int particles, long steps) {
  const std::string output = velmora::testing::ReadBytes(ProcessTempDir() + "/Output.plt");
  const std::string outplot = velmora::testing::ReadBytes(ProcessTempDir() + "/Outplot.plt");
  if (output.size() % 48 != 0) Fail("Output.plt has a partial line");
  if (static_cast<long>(output.size() / 48) != steps) Fail("Output.plt lines differ from steps");
  const int zones = particles > 0 ? particles : 0;
  if (outplot.size() != output.size() + 6u * zones) Fail("Outplot.plt size");
  std::string stripped;
  int zoneLines = 0;
  for (std::size_t at = 0; at < outplot.size();) {
    if (outplot.compare(at, 6, "Zone\r\n") == 0) {
      ++zoneLines;
      at += 6;
    } else {
      stripped.append(outplot, at, 48);
      at += 48;
    }
  }
  if (zoneLines != zones || stripped != output) Fail("Outplot.plt differs from Output.plt");
  for (std::size_t at = 0; at < output.size(); at += 48) {
    const char* line = output.data() + at;
    if (line[46] != '\r' || line[47] != '\n') Fail("line end");
    const double x = FieldValue(line);
    const double y = FieldValue(line + 23);
    if (line[23] != ' ' || !(y >= 0 && y <= 0.01)) Fail("height outside the gap");
    if (!(x <= 7.5e-6)) Fail("x beyond the traced length");
  }
}

bool IsMathMessage(const std::string& m) {
  return m == "Floating point overflow" || m == "Floating point division by zero" ||
         m == "Invalid floating point operation";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The window's operations, each field converted from its text at every use.
  velmora::testing::FakeHost host;
  host.texts[Field::NumParticle] = "1";
  for (int i = 0; i < 5; ++i) host.forces[i] = (data[0] >> i) & 1;
  host.separator = (data[0] & 0x20) ? ',' : '.';
  host.onProcessEvents = [&host] {
    if (host.steps > kMaxParticles * kMaxStepsPerParticle) {
      std::fprintf(stderr, "run beyond its step limits\n");
      std::abort();
    }
  };
  velmora::testing::DesignViewHost viewHost;
  viewHost.separator = host.separator;
  velmora::RandomGenerator random(velmora::testing::FixedSeeds(data[0] >> 6));

  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t begin = 0;
  for (int field = 0; field < 5 && begin <= rest.size(); ++field) {
    const std::size_t end = std::min(rest.find('\n', begin), rest.size());
    host.texts[static_cast<Field>(field)] = rest.substr(begin, end - begin);
    begin = end + 1;
  }
  int particles = 0;
  try {
    particles = velmora::ParseIntegerField(host.texts[Field::NumParticle]);
  } catch (const velmora::ConvertError&) {
  }
  if (particles > kMaxParticles) return -1;  // bounds the work of one input

  for (const char* name : {"/Output.plt", "/Outplot.plt"}) std::remove((ProcessTempDir() + name).c_str());
  const int descriptors = velmora::testing::OpenDescriptorCount();
  velmora::PlotViews views(viewHost);
  std::string message;
  bool failed = false;
  try {
    velmora::Execute(host, views, ProcessTempDir(), random);
  } catch (const velmora::Error& error) {
    failed = true;
    message = error.what();
  }
  if (velmora::testing::OpenDescriptorCount() != descriptors) Fail("descriptor leaked");
  if (!failed) {
    CheckFiles(particles, host.steps);
    return 0;
  }

  // what() is a C string: a text holding a NUL shows only up to it.
  bool known = IsMathMessage(message) || message == "TProgressBar property out of range";
  bool whole = known;
  for (int field = 0; field < 5; ++field) {
    const char* kind = field == static_cast<int>(Field::NumParticle) ? "integer" : "floating point";
    const std::string expected =
        "'" + host.texts[static_cast<Field>(field)] + "' is not a valid " + kind + " value";
    whole = whole || message == expected;
    known = known || message == expected.substr(0, expected.find('\0'));
  }
  if (!known) Fail("unexpected message:", message);
  // The error box's text: every whole message gets its period, never a second one.
  if (whole && velmora::ErrorBoxText(message) != message + ".") Fail("error box text");
  return 0;
}
