// Outputs that are the same file, by name, link or hard link, are refused before any file
// is touched; names that only look alike are files of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/BatchRun.h"
#include "batch/BatchOptions.h"

namespace velmora {
namespace {

using testing::Batch;
using testing::Outcome;
using testing::TempDir;

namespace fs = std::filesystem;

// Every entry under dir with what it holds (a file's bytes and time, a link's target), to
// show that a refused command line changed and created nothing.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    if (entry.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes(std::istreambuf_iterator<char>(in), {});
      entries[name] = std::to_string(bytes.size()) + " bytes, hash " +
                      std::to_string(std::hash<std::string>()(bytes)) + ", written " +
                      std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count());
    } else {
      entries[name] = "directory";
    }
  }
  return entries;
}

// Runs with dir as the working directory, as a user would type the paths.
Outcome BatchIn(const fs::path& dir, std::vector<std::string> args) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  args.insert(args.begin(), {"--forces", "drag", "--particles", "1"});
  const Outcome o = Batch(args);
  fs::current_path(previous);
  return o;
}

TEST(OutputPathsTest, OutputsThatAreTheSameFileAreRefusedBeforeAnyFileIsTouched) {
  // An earlier run's files, so that existing files (same device and inode) and files yet
  // to be created (same resolved name) are both tried.
  const auto earlierRun = [](const fs::path& d) {
    std::ofstream(d / "Output.plt") << "earlier Output.plt";
    std::ofstream(d / "Outplot.plt") << "earlier Outplot.plt";
  };
  const auto none = [](const fs::path&) {};
  const struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"fates over a new Output.plt", none, {"--fates", "Output.plt"},
       "--fates names the same file as Output.plt"},
      {"fates over an existing Output.plt", earlierRun, {"--fates", "Output.plt"},
       "--fates names the same file as Output.plt"},
      {"dot path", earlierRun, {"--fates", "./Outplot.plt"},
       "--fates names the same file as Outplot.plt"},
      {"dot-dot path", none, {"--fates", "sub/../Outplot.plt"},
       "--fates names the same file as Outplot.plt"},
      {"relative --out and a relative fates path", none,
       {"--out", "sub", "--fates", "../sub/Output.plt"}, "--fates names the same file as Output.plt"},
      {"directory link", [](const fs::path& d) { fs::create_directory_symlink("sub", d / "dirlink"); },
       {"--out", "sub", "--fates", "../dirlink/Output.plt"},
       "--fates names the same file as Output.plt"},
      {"dangling link to a file still to be created",
       [](const fs::path& d) { fs::create_symlink("Output.plt", d / "fates.csv"); },
       {"--fates", "fates.csv"}, "--fates names the same file as Output.plt"},
      {"hard link",
       [&](const fs::path& d) {
         earlierRun(d);
         fs::create_hard_link(d / "Output.plt", d / "keep.plt");
       },
       {"--fates", "keep.plt"}, "--fates names the same file as Output.plt"},
      {"picture linked to Outplot.plt",
       [&](const fs::path& d) {
         earlierRun(d);
         fs::create_symlink(d / "Outplot.plt", d / "p-gap.png");
       },
       {"--png", "p"}, "--png names the same file as Outplot.plt"},
      {"fates over a picture", none, {"--fates", "p-band.png", "--png", "p"},
       "--png names the same file as --fates"},
      {"two pictures", [](const fs::path& d) { fs::create_symlink("p-gap.png", d / "p-main.png"); },
       {"--png", "p"}, "--png names the same file twice"},
      {"Outplot.plt linked to Output.plt",
       [](const fs::path& d) { fs::create_symlink("Output.plt", d / "sub" / "Outplot.plt"); },
       {"--out", "sub"}, "Outplot.plt names the same file as Output.plt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(fs::path(dir.Path()) / "sub");
    c.prepare(dir.Path());
    const auto before = Snapshot(dir.Path());
    const Outcome o = BatchIn(dir.Path(), c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "velmora-batch: " + std::string(c.message) + "\n" + BatchUsage());
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(Snapshot(dir.Path()), before);
  }

  // Names that only look alike are separate files.
  TempDir dir;
  const Outcome alike = BatchIn(dir.Path(), {"--fates", "output.plt", "--png", "Output.plt"});
  EXPECT_EQ(alike.status, 0) << alike.err;
  EXPECT_EQ(dir.Read("output.plt").rfind("particle,fate", 0), 0u);
  EXPECT_EQ(dir.Read("Output.plt").size(), 93u * 48);
}

}  // namespace
}  // namespace velmora
