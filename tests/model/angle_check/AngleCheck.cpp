// velmora_angle_check: compares BoxMullerAngle with sinl and cosl, bit for bit, for every
// second uniform number u2 = k·2^-32 the run can draw (--all), a range of k (--from, --to)
// or a random sample (--sample N --seed S), always with the quarter and eighth turns and
// their neighbours. It also reports, for each of the fast evaluations, how close to a
// rounding boundary the library's rounding may still differ from its own: the margin below
// which BoxMullerAngle must ask the library.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/BoxMullerAngle.h"

namespace {

using velmora::AngleKernel;
using velmora::AngleTrace;
using velmora::AngleTraceValue;
using velmora::BoxMullerDirection;

// Note indexes these arrays by trace.kernel cast to int, and the names are printed by that index,
// so their order has to follow the enumerators' values.
constexpr int kKernels = 5;
// The band of a table node is node / 8, so node 17 falls in band 2 and nodes run up to 407.
constexpr int kBands = 51;  // of eight table nodes each
const char* const kKernelNames[kKernels] = {"sine polynomial", "cosine polynomial", "sine table",
                                            "cosine table", "library only"};

// Each worker fills a Tally of its own and merges it into the total, under printLock, when it runs
// out of parts.
struct Tally {
  std::uint64_t values[kKernels] = {};
  std::uint64_t fromLibrary[kKernels] = {};
  // The largest margin at which the fast rounding and the library's differ.
  double widestDisagreement[kKernels] = {};
  std::uint64_t mismatches = 0;
  std::uint64_t checked = 0;
  // The same by band of eight table nodes, for setting the margins.
  double bandDisagreement[kKernels][kBands] = {};

  // Counts add and margins take the larger, so the order in which workers merge does not change
  // the total.
  void Add(const Tally& other) {
    for (int i = 0; i < kKernels; ++i) {
      values[i] += other.values[i];
      fromLibrary[i] += other.fromLibrary[i];
      widestDisagreement[i] = std::max(widestDisagreement[i], other.widestDisagreement[i]);
      for (int b = 0; b < kBands; ++b) {
        bandDisagreement[i][b] = std::max(bandDisagreement[i][b], other.bandDisagreement[i][b]);
      }
    }
    mismatches += other.mismatches;
    checked += other.checked;
  }
};

// Compares the first 10 bytes only, the value bits of an x87 extended long double, so padding
// bytes after them play no part.
bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// Guards stdout and also the shared progress state and the total.
std::mutex printLock;
constexpr int kMismatchesShown = 20;

// Every value is counted; a margin is recorded only where a kernel other than None rounded to
// different bits than the library, giving the width below which BoxMullerAngle must still ask the
// library.
void Note(Tally& tally, const AngleTraceValue& trace, long double library) {
  const int kernel = static_cast<int>(trace.kernel);
  ++tally.values[kernel];
  if (trace.fromLibrary) ++tally.fromLibrary[kernel];
  if (trace.kernel != AngleKernel::None && !SameBits(trace.rounded, library)) {
    tally.widestDisagreement[kernel] = std::max(tally.widestDisagreement[kernel], trace.margin);
    double& band = tally.bandDisagreement[kernel][trace.node / 8];
    band = std::max(band, trace.margin);
  }
}

// u2 = k·2^-32, so k = 2^31 gives u2 = 0.5; the trace is tallied whether or not the final pair
// matches sinl and cosl.
void Check(std::uint32_t k, Tally& tally) {
  const double u2 = std::ldexp(static_cast<double>(k), -32);
  const BoxMullerDirection fast = velmora::BoxMullerAngle(u2);
  const BoxMullerDirection library = velmora::LibraryBoxMullerAngle(u2);
  const AngleTrace trace = velmora::TraceBoxMullerAngle(u2);
  Note(tally, trace.sine, library.sine);
  Note(tally, trace.cosine, library.cosine);
  ++tally.checked;
  if (SameBits(fast.sine, library.sine) && SameBits(fast.cosine, library.cosine)) return;
  const std::lock_guard<std::mutex> hold(printLock);
  // The count belongs to the tally passed in, so each worker prints up to 20 mismatches of its
  // own.
  if (++tally.mismatches <= kMismatchesShown) {
    std::printf("MISMATCH k=0x%08" PRIx32 ": sine %La against %La, cosine %La against %La\n", k,
                fast.sine, library.sine, fast.cosine, library.cosine);
  }
}

// The quarter and eighth turns and three neighbours on each side.
std::vector<std::uint32_t> SpecialPoints() {
  std::vector<std::uint32_t> points;
  for (std::uint64_t eighth = 0; eighth <= 8; ++eighth) {
    for (int offset = -3; offset <= 3; ++offset) {
      // 2^32 / 8 = 2^29, so eighth e gives u2 = e/8; the range test drops the negative offsets at
      // 0 and the offsets from 0 up at 8, leaving 56 points.
      const std::int64_t k = static_cast<std::int64_t>(eighth << 29) + offset;
      if (k >= 0 && k < (std::int64_t{1} << 32)) points.push_back(static_cast<std::uint32_t>(k));
    }
  }
  return points;
}

// The sample's k depends on seed + i alone, through this SplitMix64 step, so the same seed checks
// the same values on any number of threads.
std::uint64_t SplitMix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15u;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

// Exit status 2 keeps bad usage apart from the 1 that reports mismatches.
[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: velmora_angle_check --all | --from A --to B | --sample N [--seed S]\n"
               "                           [--threads T] [--bands]\n"
               "  --all          every k in [0, 2^32): u2 = k * 2^-32\n"
               "  --from A --to B  every k in [A, B) (decimal or 0x hex); progress names the\n"
               "                 k below which all is checked, to resume from after a stop\n"
               "  --sample N     N values of k from a fixed generator with seed S (default 1)\n"
               "  --bands        the widest disagreement by band of eight table nodes\n"
               "The quarter and eighth turns and their neighbours are always checked.\n");
  std::exit(2);
}

std::uint64_t Number(const char* text) {
  char* end = nullptr;
  errno = 0;
  // Base 0 takes decimal, 0x hex or a leading-0 octal; overflow sets errno, and empty text or
  // trailing characters leave end short, all ending in Usage.
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0') Usage();
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t from = 0, to = 0, sample = 0, seed = 1;
  bool range = false, bands = false;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // An option that needs a value with none after it falls through to Usage.
    const bool hasValue = i + 1 < argc;
    if (option == "--all") {
      from = 0, to = std::uint64_t{1} << 32, range = true;
    } else if (option == "--from" && hasValue) {
      from = Number(argv[++i]), range = true;
    } else if (option == "--to" && hasValue) {
      to = Number(argv[++i]), range = true;
    } else if (option == "--sample" && hasValue) {
      sample = Number(argv[++i]);
    } else if (option == "--bands") {
      bands = true;
    } else if (option == "--seed" && hasValue) {
      seed = Number(argv[++i]);
    } else if (option == "--threads" && hasValue) {
      // A thread count of 0 becomes 1.
      threads = static_cast<unsigned>(std::max<std::uint64_t>(1, Number(argv[++i])));
    } else {
      Usage();
    }
  }
  // Exactly one of a range or a sample is allowed, and a range must be non-empty and end at most
  // at 2^32, so --from without --to (to stays 0) is refused.
  if (range == (sample > 0) || (range && (from >= to || to > (std::uint64_t{1} << 32)))) Usage();

  const auto start = std::chrono::steady_clock::now();
  auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };

  Tally total;
  // The special points are checked once on the main thread, before any worker starts.
  for (const std::uint32_t k : SpecialPoints()) Check(k, total);

  // Parts of 2^24 values (or of the sample), taken in order by the threads.
  const std::uint64_t count = range ? to - from : sample;
  const std::uint64_t partSize = std::uint64_t{1} << 24;
  // Rounded up: --all gives 2^32 / 2^24 = 256 parts, a sample of 1 gives one part.
  const std::uint64_t parts = (count + partSize - 1) / partSize;
  if (range) {
    std::printf("checking k in [0x%" PRIx64 ", 0x%" PRIx64 ") on %u threads\n", from, to, threads);
  } else {
    std::printf("checking %" PRIu64 " values of k drawn with seed %" PRIu64 " on %u threads\n",
                sample, seed, threads);
  }
  std::fflush(stdout);
  // Workers claim part indices with fetch_add, so parts finish out of order.
  std::atomic<std::uint64_t> nextPart{0};
  std::vector<char> partDone(parts, 0);
  std::uint64_t donePrefix = 0, doneParts = 0;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      Tally mine;
      for (std::uint64_t part; (part = nextPart.fetch_add(1)) < parts;) {
        const std::uint64_t first = part * partSize, last = std::min(count, first + partSize);
        for (std::uint64_t i = first; i < last; ++i) {
          // A range walks k upward from from; a sample takes the high 32 bits of each SplitMix
          // value.
          const std::uint32_t k = range ? static_cast<std::uint32_t>(from + i)
                                        : static_cast<std::uint32_t>(SplitMix(seed + i) >> 32);
          Check(k, mine);
        }
        const std::lock_guard<std::mutex> hold(printLock);
        partDone[part] = 1;
        ++doneParts;
        while (donePrefix < parts && partDone[donePrefix]) ++donePrefix;
        if (range && parts > 1) {
          std::printf("%" PRIu64 " of %" PRIu64 " parts, %.1f s; all below k = 0x%" PRIx64
                      " checked\n",
                      doneParts, parts, seconds(), from + std::min(count, donePrefix * partSize));
          std::fflush(stdout);
        }
      }
      // The merge waits until this worker's last part is done.
      const std::lock_guard<std::mutex> hold(printLock);
      total.Add(mine);
    });
  }
  for (std::thread& worker : workers) worker.join();

  std::printf("%-18s %14s %14s %8s %22s\n", "evaluation", "values", "from library", "share",
              "widest disagreement");
  for (int i = 0; i < kKernels; ++i) {
    // An evaluation that never occurred is left out, which also keeps the share from dividing by
    // zero.
    if (total.values[i] == 0) continue;
    std::printf("%-18s %14" PRIu64 " %14" PRIu64 " %7.3f%% %22.6f\n", kKernelNames[i],
                total.values[i], total.fromLibrary[i],
                100.0 * static_cast<double>(total.fromLibrary[i]) /
                    static_cast<double>(total.values[i]),
                total.widestDisagreement[i]);
  }
  if (bands) {
    std::printf("widest disagreement by band of eight table nodes:\n");
    // Bands are printed for every name but the last.
    for (int i = 0; i < kKernels - 1; ++i) {
      std::printf("%s:", kKernelNames[i]);
      for (int b = 0; b < kBands; ++b) std::printf(" %.4f", total.bandDisagreement[i][b]);
      std::printf("\n");
    }
  }
  std::printf("%" PRIu64 " angles checked in %.1f s: %" PRIu64 " differ from sinl and cosl\n",
              total.checked, seconds(), total.mismatches);
  // Any angle whose pair differs from sinl and cosl fails the check with status 1.
  return total.mismatches == 0 ? 0 : 1;
}
