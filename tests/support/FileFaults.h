// The file faults a run can meet, each written once, with how a directory is made faulty,
// the store operation that meets the fault and the error it raises. Four layers drive the
// table: the trajectory files themselves (tests/output), the run over a store that fails on
// demand (tests/model), the command-line runner (tests/batch) and the window (tests/ui).
// Each checks the error, that nothing is left open and that the next run is sound.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "support/FileBytes.h"

namespace velmora::testing {

// The store operations in the order a run calls them; the one that meets the fault.
enum class FaultAt { Create, ZoneLine, StepLine, Close, ReadBack };

// Which whole runs can meet the fault. The trajectory files meet every one.
enum class FaultReach {
  Files,   // none: it needs a buffer of a few lines, or a read-back no run makes
  Runner,  // a run given its directory (--out), which the window cannot be
  Runs,    // every run, in its working directory
};

struct FileFault {
  const char* name;
  FaultAt at;
  int code;             // of the InOutError
  const char* message;  // its message; the runner prints it and the window shows it with "."
  FaultReach reach;
  std::function<void(const std::filesystem::path& dir)> prepare;  // before the files exist
  std::string directory = "";  // where the files go, relative to dir
  bool unprivileged = false;   // a permission fault, which only a process that is not root meets
  int freeDescriptors = -1;    // descriptors left to open during the run; -1: no limit
};

// The particles a whole run of drag alone needs to meet the fault: one writes 93 lines,
// which every buffer holds until the close; 100 write 9300, more than the 5461 lines a
// file's 256 KiB buffer holds, so a step line has to write the buffer out.
inline const char* ParticlesToMeet(const FileFault& fault) {
  return fault.at == FaultAt::StepLine ? "100" : "1";
}

namespace file_faults {

namespace fs = std::filesystem;
using enum FaultAt;
using enum FaultReach;

inline constexpr const char* kNotFound = "File not found";
inline constexpr const char* kBadName = "Invalid filename";
inline constexpr const char* kTooMany = "Too many open files";
inline constexpr const char* kDenied = "File access denied";
inline constexpr const char* kFullDisk = "I/O error 28";

inline void Nothing(const fs::path&) {}
inline void RemoveWrite(const fs::path& p) {
  fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}
inline void ReadOnlyOutput(const fs::path& d) {
  WriteBytes(d / "Output.plt", "old");
  RemoveWrite(d / "Output.plt");
}
inline void PlainFile(const fs::path& d) { WriteBytes(d / "plain", ""); }
inline void OutputIsADirectory(const fs::path& d) { fs::create_directory(d / "Output.plt"); }
inline void OutplotIsADirectory(const fs::path& d) { fs::create_directory(d / "Outplot.plt"); }
inline void OutputToFullDisk(const fs::path& d) {
  fs::create_symlink("/dev/full", d / "Output.plt");
}
inline void OutplotToFullDisk(const fs::path& d) {
  fs::create_symlink("/dev/full", d / "Outplot.plt");
}

inline const FileFault kTable[] = {
    // Creating the files: Output.plt, then Outplot.plt with Output.plt open.
    {"Output.plt is a directory", Create, 5, kDenied, Runs, OutputIsADirectory},
    {"Outplot.plt is a directory", Create, 5, kDenied, Runs, OutplotIsADirectory},
    {"directory path through a file", Create, 3, kBadName, Runner, PlainFile, "plain"},
    {"directory name too long", Create, 3, kBadName, Runner, Nothing, std::string(300, 'n')},
    {"directory not writable", Create, 5, kDenied, Runs, RemoveWrite, "", true},
    {"read-only Output.plt", Create, 5, kDenied, Runs, ReadOnlyOutput, "", true},
    {"no descriptor left for Output.plt", Create, 4, kTooMany, Runs, Nothing, "", false, 0},
    {"no descriptor left for Outplot.plt", Create, 4, kTooMany, Runs, Nothing, "", false, 1},
    // Writing: a full disk met when a line no longer fits and the buffer goes out.
    {"full disk as a zone line fills the buffer", ZoneLine, 28, kFullDisk, Files, OutplotToFullDisk},
    {"full disk as a step line fills the buffer", StepLine, 28, kFullDisk, Runs, OutputToFullDisk},
    // Closing: what is still buffered goes out.
    {"full disk at the close of Output.plt", Close, 28, kFullDisk, Runs, OutputToFullDisk},
    {"full disk at the close of Outplot.plt", Close, 28, kFullDisk, Runs, OutplotToFullDisk},
    // Reading back: a run meets a missing Output.plt when it is removed during the run.
    {"Output.plt missing at its read-back", ReadBack, 2, kNotFound, Runs, Nothing},
    {"Output.plt to read is a directory", ReadBack, 5, kDenied, Files, OutputIsADirectory},
};

}  // namespace file_faults

inline const auto& kFileFaults = file_faults::kTable;

}  // namespace velmora::testing
