// A file of the run's own (the fates, a picture), written through stdio. Failures throw
// InOutError with the file's name before the cause's message.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace velmora {

// A file whose write or close fails, or that is discarded, is removed, so no empty or
// cut-short file is left behind. Removing means unlinking the name given, as rm does: a
// link goes and its target stays; a device named directly (/dev/full) is never removed.
class OutputFile {
 public:
  // Creates or replaces the file; when that fails there is nothing to remove.
  explicit OutputFile(std::string path);
  // The same, for a file written under another name until it is complete (a temporary later
  // renamed over named): its write and close failures name named.
  OutputFile(std::string path, std::string named);
  // Closes a file neither closed nor discarded, and keeps it.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(std::string_view bytes);
  // The handle is kept until fclose has returned: the buffered bytes are written inside it,
  // and a failure there must still find the file to remove.
  void Close();
  // For a run that failed: closes the file, if still open, and removes it.
  void Discard();

 private:
  void Remove() const;
  [[noreturn]] void Fail(int error) const;

  std::string m_path;
  std::string m_named;  // in messages
  std::FILE* m_file = nullptr;
};

}  // namespace velmora
