#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace msd {

// An output file that appears complete or not at all. Bytes go to a
// temporary file beside it ("<path>.tmp.XXXXXX"), registered for the signal
// handler (output/pending_temporaries.h); commit syncs it, renames it over
// the path and syncs the folder. A file that is never committed (an error,
// a signal) takes its temporary with it and leaves an earlier file as it
// was. Errors are MsdError (status 1) worded "cannot create <noun> <path>:
// <reason>" and "cannot write <noun> <path>: <reason>".
class AtomicFile {
 public:
  // Creates the temporary file; throws when it cannot (a missing or
  // read-only folder, or a folder standing at the path).
  AtomicFile(std::string path, std::string noun);
  AtomicFile(const AtomicFile&) = delete;  // the registry holds our address
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  const std::string& path() const { return path_; }

  // Throws when the write fails (a full disk, the file size limit).
  void write(std::string_view text);

  // Hands every byte to the disk and closes the temporary; throws on
  // failure. Called by commit if not before.
  void sync();

  // Syncs, renames over the path and syncs its folder. Throws on failure.
  void commit();

 private:
  friend void commitTogether(std::span<AtomicFile* const> files);
  void rename();
  void syncFolder() const;
  [[noreturn]] void failed(const char* what, int error) const;

  std::string path_;
  std::string noun_;
  std::string temporaryPath_;
  std::size_t slot_ = 0;
  int fd_ = -1;
  bool pending_ = false;      // the temporary exists and is registered
  std::size_t synced_ = 0;    // bytes handed to the disk early
  std::size_t unsynced_ = 0;  // bytes written after those
};

// Commits several files as one: every file is synced first, so that a write
// error leaves all the earlier files as they were, and the renames happen
// with the cleanup signals held, so that a signal finds all of them renamed
// or none. Throws the first failure; files not yet renamed then stay as they
// were.
void commitTogether(std::span<AtomicFile* const> files);

}  // namespace msd
