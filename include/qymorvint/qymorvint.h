// libqymorvint: PAC archives of format version 3, read entry by entry,
// extracted and packed, for programs and bindings. The stable API is this
// header with the two it includes, qymorvint/status.h (how a call failed)
// and qymorvint/names.h (name maps); nothing else of the library is
// installed, and its other symbols are the programs' own.
//
// Every call returns a Status and prints nothing; the library holds no
// global state. An Archive may be used from several threads at once:
// reads of different entries run side by side.
//
//   std::unique_ptr<qymorvint::Archive> pac;
//   qymorvint::Status opened =
//       qymorvint::Archive::open("data.pac", qymorvint::OpenOptions(), &pac);
//   std::string bytes;
//   if (opened.ok()) opened = pac->read_entry(42, &bytes);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qymorvint/names.h"
#include "qymorvint/status.h"

namespace qymorvint {

// The library's version, such as "1.1.0"; the SONAME's number is its
// first part.
const char* library_version();

struct OpenOptions {
  // A name map (qymorvint/names.h): the entries it names go by its paths.
  std::string names;
  // Use and keep the archive's index in index_directory, as the programs
  // do: without one, the first call that needs every entry's place makes
  // one pass over the archive, and later opens need none.
  bool use_index = true;
  std::string index_directory;  // empty: the user's cache folder
  bool fast_inflater = true;    // false: zlib alone
};

// An entry as the archive holds it. Its place and size are known from the
// index, or once a pass has decoded it.
struct EntryInfo {
  uint32_t number = 0;  // from 1
  // Its path in the name map, else the name extraction writes it under,
  // "data07.ogg" for entry 7 of data.pac.
  std::string name;
  bool named = false;     // the name comes from the name map
  uint64_t offset = 0;    // its zlib stream's first byte in the archive
  uint64_t packed = 0;    // the bytes of its zlib stream
  uint64_t size = 0;      // the bytes it decodes to
  uint32_t adler32 = 0;   // zlib's check value of those bytes
  std::string extension;  // "bmp", "png", "ogg", "wav" or "dat"
};

// One entry decoded in pieces, in bounded memory, however large it is.
class EntryReader {
 public:
  ~EntryReader();
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;

  // Up to size of the entry's next bytes into data; *got is 0 only at the
  // entry's end (or for a size of 0), which comes once its length and
  // Adler-32 are checked. A
  // damaged entry fails at the read that meets the damage (CAUSE_DAMAGED
  // or CAUSE_ENDED, with the entry's number and zlib's words): the bytes
  // before it are as the stream gave them, checked only at the end.
  Status read(void* data, size_t size, size_t* got);
  uint64_t size() const;      // the entry's size
  uint64_t position() const;  // the bytes read so far

  struct State;

 private:
  friend class Archive;
  explicit EntryReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

struct ExtractSettings {
  // Entries chosen as the extractor's -i and -x choose them: lists of
  // numbers (7), ranges (3-9, 12-) and shell patterns matched without
  // regard to case against the entry's name (*.png). Empty include: all.
  std::string include;
  std::string exclude;
  // Never replace a file already under an entry's name (the extractor's -n).
  bool no_clobber = false;
};

struct ExtractSummary {
  std::string folder;       // where the entries went: DIRECTORY/#<archive>#
  uint32_t written = 0;     // entries written, or already there byte for byte
  uint32_t left_alone = 0;  // no_clobber: names that were taken
  uint32_t unfit = 0;       // named entries whose SHA-256 did not match the
                            // map's: written under their numbered names
};

class Archive {
 public:
  // Opens the archive and checks its header (CAUSE_OPEN with the system's
  // error, CAUSE_NOT_SUPPORTED, CAUSE_WRONG_VERSION), reads the name map
  // (CAUSE_NAME_MAP with *map_error set, or CAUSE_OPEN, CAUSE_READ on the
  // map's path) and loads the archive's index when one matches.
  static Status open(const std::string& path, const OpenOptions& options,
                     std::unique_ptr<Archive>* archive,
                     NameMapError* map_error = nullptr);
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  const std::string& path() const;
  // The header's count of entries.
  uint32_t entry_count() const;
  // Whether every entry's place is known: from the index, or a pass.
  bool indexed() const;

  // Entry number (1 to entry_count()). Known from the index at once;
  // otherwise the entries up to it are decoded in order, once, on other
  // threads, which go on decoding ahead while the caller works: asking for
  // entry 1, 2, 3 ... and reading each costs one pass over the archive
  // (an entry over 32 MiB is not held meanwhile: reading it decodes it
  // again). A damaged entry on the way fails with its number and zlib's
  // words.
  Status entry(uint32_t number, EntryInfo* info);
  // Every entry: entry(entry_count()) and all before it.
  Status entries(std::vector<EntryInfo>* entries);

  // The entry's bytes, whole and checked. A caller that reads entry
  // after entry into the same string lets its memory be used again.
  Status read_entry(uint32_t number, std::string* bytes);
  // The entry, to be read in pieces (EntryReader).
  Status open_entry(uint32_t number, std::unique_ptr<EntryReader>* reader);

  // Writes the chosen entries as the extractor does with -o directory:
  // into directory/#<archive name>#/, numbered, or under their paths in
  // the name map, each file whole or not at all and never through a link.
  // The first failure ends the run; summary tells what was done.
  Status extract(const std::string& directory, const ExtractSettings& settings,
                 ExtractSummary* summary);

  struct State;

 private:
  explicit Archive(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

struct PackSettings {
  // An original archive: entries whose files are unchanged are kept as it
  // holds them, not compressed anew.
  std::string base;
  int level = -1;     // zlib's compression level, 0 to 9; -1: zlib's default
  std::string names;  // a name map: the files it names go back to their numbers
  bool use_index = true;        // the base's index tells where its entries lie
  std::string index_directory;  // empty: the user's cache folder
};

struct PackSummary {
  uint32_t entries = 0;
  uint32_t kept = 0;  // entries kept as the base holds them
};

// Packs files into the archive output, as qyMorvint-pack does: inputs are
// the entries' files in order, or one folder the extractor made, whose
// entry files go in number order. The archive is written to a temporary
// file beside output and put in its place when whole.
Status pack(const std::string& output, const std::vector<std::string>& inputs,
            const PackSettings& settings, PackSummary* summary = nullptr,
            NameMapError* map_error = nullptr);

}  // namespace qymorvint
