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
  std::string directory;  // where the files go, relative to dir
  bool unprivileged;      // a permission fault, which only a process that is not root meets
  int freeDescriptors;    // descriptors left to open during the run; -1: no limit
};

// The particles a whole run of drag alone needs to meet the fault: one writes 93 lines,
// which every buffer holds until the close; 100 write 9300, more than the 5461 lines a
// file's 256 KiB buffer holds, so a step line has to write the buffer out.
inline const char* ParticlesToMeet(const FileFault& fault) {
  return fault.at == FaultAt::StepLine ? "100" : "1";
}

namespace file_faults {

namespace fs = std::filesystem;

inline void Nothing(const fs::path&) {}
inline void RemoveWrite(const fs::path& p) {
  fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}
inline void OutputIsADirectory(const fs::path& d) { fs::create_directory(d / "Output.plt"); }
inline void OutplotIsADirectory(const fs::path& d) { fs::create_directory(d / "Outplot.plt"); }
inline void OutputOnAFullDisk(const fs::path& d) { fs::create_symlink("/dev/full", d / "Output.plt"); }
inline void OutplotOnAFullDisk(const fs::path& d) {
  fs::create_symlink("/dev/full", d / "Outplot.plt");
}

}  // namespace file_faults

inline const FileFault kFileFaults[] = {
    // Creating the files: Output.plt first, then Outplot.plt.
    {"Output.plt is a directory", FaultAt::Create, 5, "File access denied", FaultReach::Runs,
     file_faults::OutputIsADirectory, "", false, -1},
    {"Outplot.plt is a directory, Output.plt already open", FaultAt::Create, 5,
     "File access denied", FaultReach::Runs, file_faults::OutplotIsADirectory, "", false, -1},
    {"directory path through a file", FaultAt::Create, 3, "Invalid filename", FaultReach::Runner,
     [](const std::filesystem::path& d) { WriteBytes(d / "plain", ""); }, "plain", false, -1},
    {"directory name too long", FaultAt::Create, 3, "Invalid filename", FaultReach::Runner,
     file_faults::Nothing, std::string(300, 'n'), false, -1},
    {"directory not writable", FaultAt::Create, 5, "File access denied", FaultReach::Runs,
     file_faults::RemoveWrite, "", true, -1},
    {"read-only Output.plt", FaultAt::Create, 5, "File access denied", FaultReach::Runs,
     [](const std::filesystem::path& d) {
       WriteBytes(d / "Output.plt", "old");
       file_faults::RemoveWrite(d / "Output.plt");
     },
     "", true, -1},
    {"no descriptor left for Output.plt", FaultAt::Create, 4, "Too many open files",
     FaultReach::Runs, file_faults::Nothing, "", false, 0},
    {"no descriptor left for Outplot.plt", FaultAt::Create, 4, "Too many open files",
     FaultReach::Runs, file_faults::Nothing, "", false, 1},
    // Writing: a full disk when a line no longer fits the buffer and the buffer goes out.
    {"full disk when a zone line fills the buffer", FaultAt::ZoneLine, 28, "I/O error 28",
     FaultReach::Files, file_faults::OutplotOnAFullDisk, "", false, -1},
    {"full disk when a step line fills the buffer", FaultAt::StepLine, 28, "I/O error 28",
     FaultReach::Runs, file_faults::OutputOnAFullDisk, "", false, -1},
    // Closing: the bytes still buffered go out.
    {"full disk at the close of Output.plt", FaultAt::Close, 28, "I/O error 28",
     FaultReach::Runs, file_faults::OutputOnAFullDisk, "", false, -1},
    {"full disk at the close of Outplot.plt", FaultAt::Close, 28, "I/O error 28",
     FaultReach::Runs, file_faults::OutplotOnAFullDisk, "", false, -1},
    // Reading back: a run meets a missing Output.plt when it is removed during the run.
    {"Output.plt missing at its read-back", FaultAt::ReadBack, 2, "File not found",
     FaultReach::Runs, file_faults::Nothing, "", false, -1},
    {"Output.plt to read is a directory", FaultAt::ReadBack, 5, "File access denied",
     FaultReach::Files, file_faults::OutputIsADirectory, "", false, -1},
};

}  // namespace velmora::testing
