#include "run/OutputPaths.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "output/TrajectoryFiles.h"

namespace velmora {

namespace {

// Which file a path leads to: its device and inode where it exists, otherwise the absolute
// name it would be created under, with the directory's links and a dangling link at the end
// (which creating the file follows) resolved.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;
  bool operator==(const FileIdentity& other) const {
    if (exists != other.exists) return false;
    return exists ? device == other.device && inode == other.inode : path == other.path;
  }
};

FileIdentity IdentityOf(const std::string& path) {
  FileIdentity identity;
  struct stat status;
  if (::stat(path.c_str(), &status) == 0) {
    identity.exists = true;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    return identity;
  }
  namespace fs = std::filesystem;
  std::error_code ignored;
  fs::path name = fs::absolute(path, ignored);
  // The kernel's own limit on links followed in one lookup; a longer chain cannot be created.
  constexpr int kMaxLinks = 40;
  for (int links = 0; links < kMaxLinks && fs::is_symlink(name, ignored); ++links) {
    std::error_code error;
    const fs::path target = fs::read_symlink(name, error);
    if (error) break;
    name = name.parent_path() / target;  // an absolute target replaces the whole path
  }
  // Without its directory the file cannot be created, so the name is kept as it is.
  std::error_code error;
  const fs::path directory = fs::canonical(name.parent_path(), error);
  identity.path = error ? name.string() : (directory / name.filename()).string();
  return identity;
}

}  // namespace

std::string InDirectory(const std::string& directory, const std::string& path) {
  // In the current directory a name stays as given, so that messages show it as typed.
  if (path.front() == '/' || directory == ".") return path;
  return (std::filesystem::path(directory) / path).string();
}

bool SameFile(const std::string& first, const std::string& second) {
  return IdentityOf(first) == IdentityOf(second);
}

std::string SameFileConflict(const EnsemblePlan& plan) {
  struct Output {
    std::string option;  // the option that asks for it, or the trajectory file's name
    FileIdentity identity;
  };
  std::vector<Output> outputs;
  const auto add = [&](const std::string& option, const std::string& path) {
    outputs.push_back({option, IdentityOf(InDirectory(plan.directory, path))});
  };
  if (plan.trajectories) {
    add(kOutputFileName, kOutputFileName);
    add(kOutplotFileName, kOutplotFileName);
  }
  if (!plan.fates.empty()) add("--fates", plan.fates);
  if (!plan.pngPrefix.empty())
    for (const PictureFile& picture : kPictures) add("--png", plan.pngPrefix + picture.suffix);
  for (std::size_t later = 1; later < outputs.size(); ++later) {
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      if (!(outputs[later].identity == outputs[earlier].identity)) continue;
      const std::string& option = outputs[later].option;
      if (option == outputs[earlier].option) return option + " names the same file twice";
      return option + " names the same file as " + outputs[earlier].option;
    }
  }
  return {};
}

}  // namespace velmora
