/*
 * Tests the writer of the two trajectory files and the reader that reads the step file back.
 * TrajectoryFiles needs CreateTrajectoryFiles before any zone or step line, holds lines in a
 * buffer and writes the rest on CloseTrajectoryFiles. OutputReader is opened, asked EndOfOutput
 * before each ReadStepPair, and closed. The later tests map errno causes to InOutError codes, then
 * meet each file fault from a table and check that it raises its error and leaves the descriptor
 * count where it was.
 */
#include "output/TrajectoryFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/Descriptors.h"
#include "support/FileBytes.h"
#include "support/FileFaults.h"
#include "support/OpenFileLimit.h"
#include "support/UnprivilegedChild.h"
#include "text/NumberFormat.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FaultAt;
using testing::FileFault;
using testing::OpenFileLimit;
using testing::ReadBytes;
using testing::WriteBytes;

// FormatStepLine fills exactly kStepLineLength characters with no terminator, so the string takes
// that length explicitly; the buffer-size test builds its expected bytes with the same formatter,
// so it checks only the buffering.
std::string StepLine(double x, double y) {
  char line[kStepLineLength];
  FormatStepLine(x, y, line);
  return std::string(line, kStepLineLength);
}

// Every pair the redraw would get: while not at the end, read a pair.
std::vector<std::pair<double, double>> ReadAllPairs(const fs::path& directory) {
  OutputReader reader(directory.string());
  reader.OpenOutputForReading();
  std::vector<std::pair<double, double>> pairs;
  // EndOfOutput is asked before each read, so a file ending in a line end yields one more pair
  // after the last written one, as several tests expect.
  while (!reader.EndOfOutput()) {
    // Both start at -1, so a zero the tests expect for a missing field has to come from the
    // reader.
    double x = -1, y = -1;
    reader.ReadStepPair(x, y);
    pairs.emplace_back(x, y);
  }
  reader.CloseOutput();
  return pairs;
}

// Each test gets its own temporary root; TearDown gives the owner full rights back before
// removing, since fault cases may take them away and remove_all would then fail. Errors are
// collected in an error_code and dropped.
class TrajectoryFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing Xs in place, so the writable buffer of the string ends up
    // holding the directory's real name.
    std::string pattern = (fs::temp_directory_path() / "velmora-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The root first, then every subdirectory; symlinks are skipped because permissions follows
    // them, which would change rights outside the tree.
    fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::recursive_directory_iterator(m_root, ignored)) {
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(m_root, ignored);
  }
  fs::path NewDirectory(const std::string& name) {
    const fs::path directory = m_root / name;
    fs::create_directory(directory);
    return directory;
  }

  fs::path m_root;
};

// Three particles: two steps, one step, none; x = 0 first, a negative x on the way.
void WriteSmallRun(TrajectoryFiles& files) {
  // The files stay open; the caller closes them. Output.plt gets only the three step lines,
  // Outplot also the three Zone lines.
  files.CreateTrajectoryFiles();
  files.WriteZoneLine();
  files.WriteStepLine(0.0, 0.005);
  files.WriteStepLine(-1e-7, 0.005);
  files.WriteZoneLine();
  files.WriteStepLine(0.0, 0.005);
  files.WriteZoneLine();
}

TEST_F(TrajectoryFilesTest, WritesTheExactBytesOfBothFiles) {
  const fs::path directory = NewDirectory("run");
  // 1000 bytes already there: the sizes checked below prove that create truncates the file.
  WriteBytes(directory / kOutputFileName, std::string(1000, 'x'));  // replaced, not appended to
  TrajectoryFiles files(directory.string());
  WriteSmallRun(files);
  // Buffered: nothing reaches the disk line by line.
  EXPECT_EQ(fs::file_size(directory / kOutputFileName), 0u);
  files.CloseTrajectoryFiles();

  // Each field is 23 characters (a sign or blank, one digit, a point, 14 digits, E, exponent sign,
  // 4 digits), so a line is 23 + 23 + 2 = 48 bytes; the file sizes below count 48 per step and 6
  // per Zone line.
  const std::string first = " 0.00000000000000E+0000 5.00000000000000E-0003\r\n";
  const std::string second = "-1.00000000000000E-0007 5.00000000000000E-0003\r\n";
  EXPECT_EQ(ReadBytes(directory / kOutputFileName), first + second + first);
  EXPECT_EQ(ReadBytes(directory / kOutplotFileName),
            "Zone\r\n" + first + second + "Zone\r\n" + first + "Zone\r\n");
  EXPECT_EQ(fs::file_size(directory / kOutputFileName), 48u * 3);
  EXPECT_EQ(fs::file_size(directory / kOutplotFileName), 48u * 3 + 6 * 3);
}

TEST_F(TrajectoryFilesTest, ARunWithoutParticlesLeavesEmptyFiles) {
  const fs::path directory = NewDirectory("run");
  TrajectoryFiles files(directory.string());
  WriteSmallRun(files);
  files.CloseTrajectoryFiles();
  // The same object runs again after its close; create truncates both files.
  files.CreateTrajectoryFiles();  // the next run empties both
  files.CloseTrajectoryFiles();
  EXPECT_EQ(fs::file_size(directory / kOutputFileName), 0u);
  EXPECT_EQ(fs::file_size(directory / kOutplotFileName), 0u);
  // An empty file gives no pairs at all, unlike a file that holds only a line end.
  EXPECT_TRUE(ReadAllPairs(directory).empty());
}

TEST_F(TrajectoryFilesTest, ContentDoesNotDependOnTheBufferSize) {
  // 7 × 3001 lines of 48 bytes are about one megabyte, far more than any buffer tried, so flushes
  // fall at many different offsets inside lines.
  constexpr int kParticles = 7;
  constexpr int kStepsPerParticle = 3001;
  std::string output, outplot;
  for (int p = 0; p < kParticles; ++p) {
    outplot += "Zone\r\n";
    for (int s = 0; s < kStepsPerParticle; ++s) {
      const std::string line = StepLine(s * 1e-9, 0.005 + p * 1e-7);
      output += line;
      outplot += line;
    }
  }
  // One byte is smaller than a single 48-byte line; the last size is the default.
  for (const std::size_t bufferBytes : {std::size_t{1}, std::size_t{100}, std::size_t{4096},
                                        kTrajectoryBufferBytes}) {
    SCOPED_TRACE(bufferBytes);
    const fs::path directory = NewDirectory("buffer" + std::to_string(bufferBytes));
    TrajectoryFiles files(directory.string(), bufferBytes);
    files.CreateTrajectoryFiles();
    for (int p = 0; p < kParticles; ++p) {
      files.WriteZoneLine();
      for (int s = 0; s < kStepsPerParticle; ++s) files.WriteStepLine(s * 1e-9, 0.005 + p * 1e-7);
    }
    files.CloseTrajectoryFiles();
    // EXPECT_TRUE on == keeps a failure from printing megabyte strings.
    EXPECT_TRUE(ReadBytes(directory / kOutputFileName) == output);
    EXPECT_TRUE(ReadBytes(directory / kOutplotFileName) == outplot);
  }
}

TEST_F(TrajectoryFilesTest, ReaderGivesBackTheWrittenFifteenDigitValues) {
  std::vector<std::pair<double, double>> written = {
      {0.0, 0.005}, {-1e-7, 0.0049999999999999}, {7.4999e-6, 1.0 / 3.0}, {5e-324, 1e-300}};
  // A fixed seed makes the 2000 random pairs the same on every run.
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-320, 300);
  // y is never negative: its sign is the only thing between the two fields.
  for (int i = 0; i < 2000; ++i) {
    // x exponents reach denormals and large magnitudes; y's exponent divided by 10 stays between
    // -32 and 30.
    written.emplace_back(std::ldexp(mantissa(random), exponent(random)),
                         std::fabs(std::ldexp(mantissa(random), exponent(random) / 10)));
  }
  const fs::path directory = NewDirectory("run");
  TrajectoryFiles files(directory.string());
  files.CreateTrajectoryFiles();
  for (const auto& [x, y] : written) files.WriteStepLine(x, y);
  files.CloseTrajectoryFiles();

  const auto pairs = ReadAllPairs(directory);
  ASSERT_EQ(pairs.size(), written.size() + 1);  // then the final (0, 0) of the line end
  EXPECT_EQ(pairs.back(), std::make_pair(0.0, 0.0));
  EXPECT_EQ(pairs[0].first, 0.0);
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(i);
    for (const auto& [read, original] :
         {std::make_pair(pairs[i].first, written[i].first),
          std::make_pair(pairs[i].second, written[i].second)}) {
      // The extra zeroed character terminates the field for strtod.
      char field[kFileFieldWidth + 1] = {};
      FormatFileNumber(original, field);
      // The read value must be exactly the correctly rounded double of the written decimal; the
      // next check bounds 15-digit rounding, relative 5e-15 plus one denormal for values near
      // zero.
      ASSERT_EQ(read, std::strtod(field, nullptr));  // the field's decimal, rounded to double
      ASSERT_LE(std::fabs(read - original), 5e-15 * std::fabs(original) + 5e-324);
    }
  }
}

TEST_F(TrajectoryFilesTest, ReaderSplitsNumbersAtEveryControlCharacter) {
  const std::string sixtyFourOnes(64, '1');
  // Blanks that bring a written field's end to the end of the reader's first read (64 KiB).
  constexpr std::size_t kReadBytes = 64 * 1024;
  const std::string field = "5.00000000000000E-0003";
  // 65536 - 22 blanks put the field's last character on the last byte of the first read; the
  // following "5" then extends its exponent to -00035, which gives 5e-35 only if the reader joins
  // both reads.
  const std::string toTheFirstReadsEnd(kReadBytes - field.size(), ' ');
  // A first read with the field 100 characters in: what the second read leaves of the buffer
  // past its end still holds the field's last characters.
  const std::string firstReadWithTheField =
      std::string(100, ' ') + field + std::string(kReadBytes - 100 - field.size(), ' ');
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::pair<double, double>> pairs;
  } kCases[] = {
      {"empty", "", {}},
      {"no final line end", "1 2", {{1, 2}}},
      {"final line end", "1 2\r\n", {{1, 2}, {0, 0}}},
      {"end inside the pair", "1 2\r\n3\r\n", {{1, 2}, {3, 0}}},
      {"only separators", " \r\n", {{0, 0}}},
      {"number forms", "\t+1.5e+2\x01-.5 5. 1E-0003 007 -0", {{150, -0.5}, {5, 0.001}, {7, -0.0}}},
      {"NUL separates", std::string("3\0 4", 4), {{3, 4}}},
      {"64 characters at most", sixtyFourOnes + "22", {{std::strtod(sixtyFourOnes.c_str(), nullptr), 22}}},
      {"below the smallest denormal", "1E-400 5E-324", {{0, 5e-324}}},
      // A field that ends with the first read: the number goes on in the next one, or the
      // file ends there.
      {"a field going on past the first read", toTheFirstReadsEnd + field + "5\r\n", {{5e-35, 0}}},
      {"a field ending with the file at the first read's end", toTheFirstReadsEnd + field,
       {{0.005, 0}}},
      {"a field the file's end cuts in a later read",
       firstReadWithTheField + std::string(100, ' ') + field.substr(0, field.size() - 2),
       {{0.005, 5}}},
  };
  // Each case gets a fresh directory under the same name and removes it afterwards.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path directory = NewDirectory("case");
    WriteBytes(directory / kOutputFileName, c.bytes);
    const auto pairs = ReadAllPairs(directory);
    EXPECT_EQ(pairs, c.pairs);
    // EXPECT_EQ takes -0.0 equal to 0.0, so the "-0" field's sign is checked apart.
    for (std::size_t i = 0; i < pairs.size() && i < c.pairs.size(); ++i) {
      EXPECT_EQ(std::signbit(pairs[i].second), std::signbit(c.pairs[i].second));
    }
    fs::remove_all(directory);
  }
}

// A closed reader reads nothing more, closing it again is no error, and opening it again
// reads from the start.
TEST_F(TrajectoryFilesTest, ReaderClosedReadsNoMoreAndOpensAgainAtTheStart) {
  const fs::path directory = NewDirectory("closed");
  WriteBytes(directory / kOutputFileName, "1 2\r\n3 4\r\n");
  OutputReader reader(directory.string());
  reader.OpenOutputForReading();
  double x = 0, y = 0;
  reader.ReadStepPair(x, y);
  reader.CloseOutput();
  // After a close, queries throw InOutError, a second close does not, and reopening reads from the
  // first pair again.
  EXPECT_THROW(reader.EndOfOutput(), InOutError);
  EXPECT_THROW(reader.ReadStepPair(x, y), InOutError);
  EXPECT_NO_THROW(reader.CloseOutput());
  reader.OpenOutputForReading();
  reader.ReadStepPair(x, y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(1.0, 2.0));
  reader.CloseOutput();
  fs::remove_all(directory);
}

TEST_F(TrajectoryFilesTest, ReaderRejectsWhatIsNotANumber) {
  // Every token sits where the second pair's x is expected, after one valid pair, and must raise
  // code 106.
  const char* kTokens[] = {"abc", "1.2.3", "1E", "1e+", "+", ".", "-", "E5", ".E1", "--1", "+-1",
                           "0x1A", "inf", "nan", "1,5", "2x", "1E5.0", "\xC3\xA9", "5\x7F"};
  for (const char* token : kTokens) {
    SCOPED_TRACE(token);
    const fs::path directory = NewDirectory("case");
    WriteBytes(directory / kOutputFileName, std::string("1 2\r\n") + token + " 3\r\n");
    OutputReader reader(directory.string());
    reader.OpenOutputForReading();
    double x, y;
    reader.ReadStepPair(x, y);
    try {
      reader.ReadStepPair(x, y);
      ADD_FAILURE() << "no error";
    } catch (const InOutError& error) {
      EXPECT_EQ(error.Code(), 106);
      EXPECT_STREQ(error.what(), "Invalid numeric input");
    }
    reader.CloseOutput();
    fs::remove_all(directory);
  }
}

TEST_F(TrajectoryFilesTest, ReaderReportsOverflowBeyondDouble) {
  const fs::path directory = NewDirectory("run");
  // -1E400 exceeds double and raises MathError, whereas 1E-400 in the separator test quietly
  // becomes 0.
  WriteBytes(directory / kOutputFileName, "-1E400 0\r\n");
  OutputReader reader(directory.string());
  reader.OpenOutputForReading();
  double x, y;
  try {
    reader.ReadStepPair(x, y);
    ADD_FAILURE() << "no error";
  } catch (const MathError& error) {
    EXPECT_STREQ(error.what(), "Floating point overflow");
  }
}

// Causes without a named message keep their own number in the text "I/O error" followed by the
// code, as ENOSPC and EDQUOT show.
TEST(InOutErrorFromErrnoTest, MapsCausesToCodesAndMessages) {
  const struct {
    int error;
    int code;
    const char* message;
  } kCases[] = {
      {ENOENT, 2, "File not found"},         {ENOTDIR, 3, "Invalid filename"},
      {ENAMETOOLONG, 3, "Invalid filename"}, {ELOOP, 3, "Invalid filename"},
      {EINVAL, 3, "Invalid filename"},       {EMFILE, 4, "Too many open files"},
      {ENFILE, 4, "Too many open files"},    {EACCES, 5, "File access denied"},
      {EPERM, 5, "File access denied"},      {EROFS, 5, "File access denied"},
      {EISDIR, 5, "File access denied"},     {ENOSPC, 28, "I/O error 28"},
      {EIO, 5, "I/O error 5"},               {EDQUOT, EDQUOT, "I/O error 122"},
  };
  for (const auto& c : kCases) {
    const InOutError error = InOutErrorFromErrno(c.error);
    EXPECT_EQ(error.Code(), c.code) << c.message;
    EXPECT_STREQ(error.what(), c.message);
  }
}

// act in a child that is not root (support/UnprivilegedChild.h); the child's InOutError
// comes back as this process's.
void InUnprivilegedChild(const std::function<void()>& act) {
  // The child writes "code message" to fd; "0 no error" means act returned, and the code > 0
  // assertion then fails the test.
  const std::string report = testing::RunUnprivileged([&](int fd) {
    std::string outcome = "0 no error";
    try {
      act();
    } catch (const InOutError& error) {
      outcome = std::to_string(error.Code()) + " " + error.what();
    }
    testing::WriteAll(fd, outcome);
  });
  const std::size_t blank = report.find(' ');
  ASSERT_NE(blank, std::string::npos) << report;
  const int code = std::stoi(report.substr(0, blank));
  ASSERT_GT(code, 0) << report;
  // Raised again in this process so the caller's catch handles child and parent cases alike.
  throw InOutError(code, report.substr(blank + 1));
}

void CreateAndClose(const fs::path& directory) {
  TrajectoryFiles files(directory.string());
  files.CreateTrajectoryFiles();
  files.CloseTrajectoryFiles();
}

// Four step lines fill a buffer of four; the next line has to write it out.
void FillTheBufferThenWrite(const fs::path& directory, FaultAt next) {
  // A buffer of four 48-byte lines: four steps fill it exactly, and the fifth line or a Zone line
  // must write it out, which is where the fault is met.
  TrajectoryFiles files(directory.string(), 4 * kStepLineLength);
  files.CreateTrajectoryFiles();
  for (int step = 0; step < 4; ++step) files.WriteStepLine(step, 0.005);
  if (next == FaultAt::ZoneLine) {
    files.WriteZoneLine();
  } else {
    files.WriteStepLine(4, 0.005);
  }
}

// A close that fails must still give its descriptor back.
void WriteStepThenClose(const fs::path& directory) {
  TrajectoryFiles files(directory.string());
  files.CreateTrajectoryFiles();
  files.WriteZoneLine();
  files.WriteStepLine(0.0, 0.005);
  // The count includes both open files; a failing close must still release at least one of them.
  const int before = testing::OpenDescriptorCount();
  try {
    files.CloseTrajectoryFiles();
  } catch (...) {
    EXPECT_LE(testing::OpenDescriptorCount(), before - 1);
    throw;
  }
}

void OpenForReading(const fs::path& directory) {
  OutputReader reader(directory.string());
  reader.OpenOutputForReading();
}

// The files' operations in directory up to the one that meets the fault.
void MeetFault(FaultAt at, const fs::path& directory) {
  // Each fault kind runs only the operations needed to reach the one that must fail.
  switch (at) {
    case FaultAt::Create: return CreateAndClose(directory);
    case FaultAt::ZoneLine:
    case FaultAt::StepLine: return FillTheBufferThenWrite(directory, at);
    case FaultAt::Close: return WriteStepThenClose(directory);
    case FaultAt::ReadBack: return OpenForReading(directory);
  }
}

TEST_F(TrajectoryFilesTest, FailuresRaiseTheirErrorAndLeakNoDescriptor) {
  const fs::path sound = NewDirectory("sound");
  int caseNumber = 0;
  for (const FileFault& c : testing::kFileFaults) {
    SCOPED_TRACE(c.name);
    const fs::path directory = NewDirectory("case" + std::to_string(++caseNumber));
    // The child runs without root, so the directory has to be open to everyone for it to reach it.
    if (c.unprivileged) testing::OpenToEveryone(directory);
    c.prepare(directory);
    // c.directory is relative to the case directory and may name a path that prepare made faulty.
    const fs::path files = directory / c.directory;
    const int baseline = testing::OpenDescriptorCount();
    try {
      if (c.unprivileged) {
        InUnprivilegedChild([&] { MeetFault(c.at, files); });
      } else if (c.freeDescriptors >= 0) {
        // The limit exists only in this branch, so the previous limit is back before the
        // descriptor count is compared.
        const OpenFileLimit limit(c.freeDescriptors);
        MeetFault(c.at, files);
      } else {
        MeetFault(c.at, files);
      }
      ADD_FAILURE() << "no error";
    } catch (const InOutError& error) {
      EXPECT_EQ(error.Code(), c.code);
      EXPECT_STREQ(error.what(), c.message);
    }
    // Equal to the count taken before the attempt: the failure left no descriptor open.
    EXPECT_EQ(testing::OpenDescriptorCount(), baseline);

    // An ordinary run afterwards must still give 48 × 3 + 6 × 3 = 162 bytes, so the fault left
    // nothing behind that hinders later runs.
    TrajectoryFiles next(sound.string());
    WriteSmallRun(next);
    next.CloseTrajectoryFiles();
    EXPECT_EQ(fs::file_size(sound / kOutplotFileName), 48u * 3 + 6 * 3);
  }
}

}  // namespace
}  // namespace velmora
