#include "extract/extractor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "extract/entry_file.h"
#include "extract/json.h"
#include "layout/entry_name.h"
#include "messages.h"
#include "owners.h"
#include "pac/pac.h"
#include "platform/platform.h"
#include "report.h"

namespace qymorvint {

namespace {

using Clock = std::chrono::steady_clock;

// The progress line: drawn on a terminal once an archive has taken a
// second, then at most ten times a second.
struct Progress {
  bool enabled = false;
  std::string name;
  uint64_t archive_size = 0;
  Clock::time_point start = Clock::now();
  Clock::time_point drawn;
  bool shown = false;
  uint64_t offset = 0;  // how far the archive has been read
  uint64_t bytes = 0;   // bytes the entries gave
  uint32_t entries = 0;
};

void update_progress(Progress* progress) {
  if (!progress->enabled) return;
  Clock::time_point now = Clock::now();
  if (now - progress->start < std::chrono::seconds(1)) return;
  if (progress->shown && now - progress->drawn < std::chrono::milliseconds(100))
    return;
  double seconds = std::chrono::duration<double>(now - progress->start).count();
  unsigned percent = progress->archive_size == 0
                         ? 0
                         : static_cast<unsigned>(progress->offset * 100 /
                                                 progress->archive_size);
  print_progress(MSG_PROGRESS, progress->name.c_str(),
                 percent > 100 ? 100 : percent, progress->entries,
                 progress->bytes / 1e6 / seconds);
  progress->drawn = now;
  progress->shown = true;
}

// An entry's bytes held back from standard output (-c) until the entry has
// come out whole, so that standard output carries whole entries alone: in
// memory up to HELD_IN_MEMORY bytes, the rest in an unnamed temporary file
// of the system's temporary folder.
constexpr size_t HELD_IN_MEMORY = 64 << 20;
struct HeldBytes {
  std::string memory;
  std::unique_ptr<OutputDirectory> folder;  // opened at the first spill
  std::unique_ptr<TempFile> spill;
  uint64_t spilled = 0;
};

Status hold_bytes(HeldBytes* held, const unsigned char* data, size_t size) {
  if (!held->spill && held->memory.size() + size <= HELD_IN_MEMORY) {
    held->memory.append(reinterpret_cast<const char*>(data), size);
    return Status();
  }
  Status status;
  if (!held->folder) {
    held->folder = std::make_unique<OutputDirectory>();
    status = open_existing_directory(temp_directory(), held->folder.get());
    if (!status.ok()) {
      held->folder.reset();
      return status;
    }
  }
  if (!held->spill) {
    held->spill = std::make_unique<TempFile>();
    status = create_temp_file(*held->folder, held->spill.get());
    held->spilled = 0;
  }
  if (status.ok()) status = write_temp_file(held->spill.get(), data, size);
  held->spilled += size;
  return status;
}

void drop_held_bytes(HeldBytes* held) {
  held->memory.clear();
  held->spill.reset();
  held->spilled = 0;
}

// What the second thread does with the entries, in entry order: writes,
// lists, tests, hashes or sends out the chosen ones, prints every line
// about them, and makes the archive's index as they come.
struct EntryConsumer {
  const std::string* archive;  // as the user named it
  const ExtractOptions* options;
  Selection* selection;              // nullptr: every entry is chosen
  const OutputDirectory* directory;  // MODE_EXTRACT
  const OutputNames* names;
  NameFormat format;
  Progress progress;
  BackupPlan backup;  // OVERWRITE_BACKUP
  // By entry number (at [number - 1]): the line of the name map that names
  // it, or null. Empty without a map.
  std::vector<const NameMapLine*> named;
  EntryFolders folders;                 // MODE_EXTRACT, below directory
  const ArchiveIndex* index = nullptr;  // the archive's, when one matched
  std::vector<bool> chosen_in_index;    // with it: entry i at [i - 1]

  // The entry in progress: its first bytes name its type, so its name is
  // known with its first piece, which holds all of them.
  EntryBytes bytes;
  std::string path;  // its file's path, once known
  std::string name;  // its name as listed and chosen: a map's path, or
                     // its file name
  const OutputDirectory* folder = nullptr;  // MODE_EXTRACT: where it goes
  std::string extension;
  bool chosen = false;
  bool left_alone = false;  // OVERWRITE_NEVER: something is under its name
  EntryFile file;

  uint32_t whole = 0;        // entries that came out whole, chosen or not
  uint32_t listed = 0;       // chosen entries that came out whole
  uint32_t not_written = 0;  // OVERWRITE_NEVER: left alone
  uint64_t total_size = 0;
  uint64_t total_packed = 0;
  bool failed = false;
  // The index this pass makes: a record per entry that came out whole, in
  // order; new_sha256 when it holds a check value the loaded one lacks.
  std::vector<IndexEntry> records;
  bool new_sha256 = false;
  // The archive's first failure, the reason its JSON object gives.
  Status first_failure;
  HeldBytes held;  // MODE_STDOUT: the entry in progress
  // When set, the listing's lines gather here, to be printed at once: a
  // run of entries known from the index prints nothing else between them.
  std::string* list_lines = nullptr;
  // Every entry's check values are computed: for the lines of --json and
  // --sha256, the map --write-names writes, or a map's SHA-256 values.
  bool digests = false;
  // Map lines whose SHA-256 is not their entry's: made for another version.
  uint32_t names_unfit = 0;
  // --write-names: each whole entry's name as it came out, by number.
  std::vector<NameMapLine> written_names;
};

// Prints a failure of the archive's entries and keeps the first.
void report_failure(EntryConsumer* consumer, const Status& status) {
  if (consumer->first_failure.ok()) consumer->first_failure = status;
  print_failure(status);
}

// Writes the bytes out as they are (MODE_STDOUT and the lines for
// scripts); false, with the failure printed, when standard output fails.
bool put_out(const std::string& text) {
  Status written = write_output(text.data(), text.size());
  if (written.ok()) return true;
  print_failure(written);
  return false;
}

// The line of the name map that names entry index, or null.
const NameMapLine* name_line(const EntryConsumer& consumer, uint32_t index) {
  return index <= consumer.named.size() ? consumer.named[index - 1] : nullptr;
}

// The folder a named entry goes into; null with the failure printed.
const OutputDirectory* entry_folder(EntryConsumer* consumer,
                                    const std::string& path) {
  const OutputDirectory* folder = nullptr;
  Status status = consumer->folders.folder_of(path, &folder);
  if (!status.ok()) report_failure(consumer, status);
  return folder;
}

// Names the entry in progress and decides whether it is chosen and where
// its bytes go; false, with the failure printed, when its folder cannot be
// had.
bool name_entry(EntryConsumer* consumer, uint32_t index,
                const char* extension) {
  const ExtractOptions& options = *consumer->options;
  consumer->extension = extension;
  const NameMapLine* line = name_line(*consumer, index);
  // The name the entry is chosen, listed and written by: its path in the
  // map, or its numbered file name.
  std::string name;
  if (line) {
    name = line->path;
    std::string local = name;
    for (char& c : local) {
      if (c == '/') c = PATH_SEPARATOR;
    }
    consumer->path = consumer->names->directory + PATH_SEPARATOR + local;
  } else {
    consumer->path = format_entry_name(consumer->format, index, extension);
    name = consumer->path.substr(base_name_offset(consumer->path));
  }
  consumer->name = name;
  consumer->chosen =
      !consumer->selection || is_chosen(consumer->selection, index, name);
  if (!consumer->chosen || options.mode != MODE_EXTRACT) return true;
  const OutputDirectory* folder =
      line ? entry_folder(consumer, line->path) : consumer->directory;
  if (!folder) return false;
  std::string file_name = name.substr(name.rfind('/') + 1);
  consumer->folder = folder;
  consumer->left_alone = options.overwrite == OVERWRITE_NEVER &&
                         !folder->created && name_taken(*folder, file_name);
  if (!consumer->left_alone)
    start_entry_file(&consumer->file, *folder, file_name);
  return true;
}

// Only the entry's own bytes tell its type, however few it has.
const char* type_of(const EntryHead& head, uint64_t size) {
  return detect_extension(
      head.bytes, size < head.size ? static_cast<size_t>(size) : head.size);
}

bool take_data(EntryConsumer* consumer, const Event& event) {
  consumer->bytes.add(event.data, event.size);
  consumer->progress.bytes += event.size;
  consumer->progress.offset = event.to;
  if (consumer->path.empty() &&
      !name_entry(consumer, event.index,
                  type_of(consumer->bytes.head, event.size))) {
    return false;
  }
  if (!consumer->chosen) return true;
  switch (consumer->options->mode) {
    case MODE_EXTRACT:
      if (!consumer->left_alone)
        add_to_entry_file(&consumer->file, event.data, event.size);
      return true;
    case MODE_STDOUT: {
      Status held = hold_bytes(&consumer->held, event.data, event.size);
      if (!held.ok()) report_failure(consumer, held);
      return held.ok();
    }
    default:
      return true;
  }
}

// Readies the consumer for the next entry, or for the same one decoded
// again.
void forget_entry(EntryConsumer* consumer) {
  consumer->bytes.start(consumer->digests, nullptr);
  consumer->path.clear();
  consumer->chosen = false;
  consumer->left_alone = false;
  drop_entry_file(&consumer->file);
  drop_held_bytes(&consumer->held);
}

// Puts the entry's file under its name in its folder, with suffix after it
// (".damaged"); false, with the failure printed, when it cannot be written
// whole. With -n, a name taken since the entry began is left as it is, and
// *left_alone tells.
bool publish_entry(EntryConsumer* consumer, const std::string& suffix,
                   bool* left_alone) {
  Overwrite overwrite = consumer->options->overwrite;
  const std::string& name = consumer->name;
  Status status = finish_entry_file(
      &consumer->file, name.substr(name.rfind('/') + 1) + suffix,
      overwrite == OVERWRITE_BACKUP ? &consumer->backup : nullptr,
      overwrite != OVERWRITE_NEVER);
  *left_alone = status.cause == CAUSE_NAME_TAKEN;
  if (status.ok() || *left_alone) return true;
  status.path = consumer->path + suffix;
  report_failure(consumer, status);
  return false;
}

// A line as sha256sum writes it: a name holding a backslash or a line feed
// is escaped, and the line then begins with a backslash.
std::string sha256sum_line(const std::string& sha256, const std::string& path) {
  std::string name;
  bool escaped = false;
  for (char c : path) {
    if (c == '\\' || c == '\n' || c == '\r') {
      escaped = true;
      name += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : "\\r";
    } else {
      name += c;
    }
  }
  return (escaped ? "\\" : "") + sha256 + "  " + name + "\n";
}

// The line for scripts about an entry that came out (whole or not).
bool tell_entry(EntryConsumer* consumer, const Event& event,
                const EntryResult& result, const DigestText& digest) {
  const ExtractOptions& options = *consumer->options;
  if (options.mode == MODE_SHA256) {
    return !result.status.ok() ||
           put_out(sha256sum_line(digest.sha256, consumer->path));
  }
  JsonObject object;
  add_json_name(&object, "archive", *consumer->archive);
  add_json_number(&object, "number", event.index);
  add_json_name(&object, "name", consumer->name);
  add_json_name(&object, "path", consumer->path);
  add_json_number(&object, "size", result.size);
  add_json_number(&object, "packed", result.packed_size);
  add_json_number(&object, "offset", event.from);
  add_json_string(&object, "adler32", digest.adler32);
  add_json_string(&object, "sha256", digest.sha256);
  add_json_bool(&object, "ok", result.status.ok());
  return put_out(finish_json_object(&object));
}

// The 32 bytes of a SHA-256 in hexadecimal; false when there is none.
bool digest_bytes(const DigestText& digest, unsigned char bytes[SHA256_SIZE]) {
  if (digest.sha256.size() != 2 * SHA256_SIZE) return false;
  for (size_t i = 0; i < SHA256_SIZE; ++i) {
    bytes[i] = static_cast<unsigned char>(
        std::stoul(digest.sha256.substr(2 * i, 2), nullptr, 16));
  }
  return true;
}

// The entry's record for the index being made.
void record_entry(EntryConsumer* consumer, const Event& event,
                  const EntryResult& result, const DigestText& digest) {
  IndexEntry record;
  if (event.kind == EVENT_INDEXED) {
    record = consumer->index->entries[event.index - 1];
  } else {
    record.offset = event.from;
    record.packed = result.packed_size;
    record.size = result.size;
    record.adler32 = result.adler32;
    std::snprintf(record.extension, sizeof(record.extension), "%s",
                  consumer->extension.c_str());
  }
  if (!record.has_sha256 && digest_bytes(digest, record.sha256)) {
    record.has_sha256 = true;
    consumer->new_sha256 = true;
  }
  consumer->records.push_back(record);
}

// Sends the entry held back to standard output, now that it is whole.
bool release_held_bytes(EntryConsumer* consumer) {
  HeldBytes& held = consumer->held;
  if (!put_out(held.memory)) return false;
  std::string piece;
  for (uint64_t offset = 0; offset < held.spilled;) {
    piece.resize(static_cast<size_t>(
        std::min<uint64_t>(held.spilled - offset, OUTPUT_CHUNK_SIZE)));
    Status read =
        read_temp_file(held.spill.get(), offset, piece.data(), piece.size());
    if (!read.ok()) {
      report_failure(consumer, read);
      return false;
    }
    if (!put_out(piece)) return false;
    offset += piece.size();
  }
  drop_held_bytes(&held);
  return true;
}

// The entry came out whole: its file put in place, its line printed, and
// it counted.
bool end_whole_entry(EntryConsumer* consumer, const Event& event,
                     const EntryResult& result, bool ok) {
  const ExtractOptions& options = *consumer->options;
  ExtractMode mode = options.mode;
  const std::string& path = consumer->path;
  const std::string& name = consumer->name;
  bool chosen = consumer->chosen;
  bool left_alone = consumer->left_alone;
  if (mode == MODE_EXTRACT && chosen && !left_alone) {
    ok = ok && publish_entry(consumer, "", &left_alone);
    if (ok && !left_alone) print_message(MSG_ENTRY_WRITTEN, path.c_str());
  }
  if (mode == MODE_STDOUT && chosen) ok = ok && release_held_bytes(consumer);
  if (mode == MODE_EXTRACT && chosen && left_alone) {
    ++consumer->not_written;
  } else if (mode == MODE_LIST && chosen && !options.json) {
    std::string line = format_message(
        MSG_LIST_ENTRY, event.index,
        static_cast<unsigned long long>(result.size),
        static_cast<unsigned long long>(result.packed_size), name.c_str());
    if (consumer->list_lines) {
      *consumer->list_lines += line;
    } else {
      print_line(MSG_LIST_ENTRY, line);
    }
  }
  if (!ok) return false;
  ++consumer->whole;
  ++consumer->progress.entries;
  if (chosen) {
    ++consumer->listed;
    consumer->total_size += result.size;
    consumer->total_packed += result.packed_size;
  }
  return true;
}

// The entry did not come out whole: the run stops, or with keep-going
// skips it, keeping what it gave as "<name>.damaged".
bool end_failed_entry(EntryConsumer* consumer, const Event& event,
                      const EntryResult& result) {
  const ExtractOptions& options = *consumer->options;
  consumer->failed = true;
  Status failed = result.status;
  failed.entry = event.index;
  if (!options.keep_going || !is_damage(failed)) {
    report_failure(consumer, failed);
    return false;
  }
  if (consumer->first_failure.ok()) consumer->first_failure = failed;
  print_damage_skipped(failed);
  bool left_alone = consumer->left_alone;
  if (options.mode == MODE_EXTRACT && consumer->chosen && result.size > 0 &&
      !left_alone && publish_entry(consumer, ".damaged", &left_alone) &&
      !left_alone) {
    print_message(MSG_DAMAGED_KEPT, (consumer->path + ".damaged").c_str());
  }
  return true;
}

// Bytes decoded into an entry's file.
class FileOutput final : public EntryOutput {
 public:
  explicit FileOutput(EntryFile* file) : file_(file), room_(1 << 16) {}
  unsigned char* room(size_t* size) override {
    *size = room_.size();
    return room_.data();
  }
  void filled(size_t size) override {
    add_to_entry_file(file_, room_.data(), size);
  }
  void restart() override { drop_entry_file(file_); }

 private:
  EntryFile* file_;
  std::vector<unsigned char> room_;
};

// The map names the entry but gives a SHA-256 other than its bytes': it
// was made for another version. The entry keeps its numbered name; its
// bytes, when they are to be written, went to the map's name and are
// decoded again, from the archive, into its own. Rare, so decoding twice
// costs less than holding every named entry back until its end.
bool unname_entry(EntryConsumer* consumer, const Event& event) {
  ++consumer->names_unfit;
  consumer->named[event.index - 1] = nullptr;
  drop_entry_file(&consumer->file);
  std::string extension = consumer->extension;
  consumer->left_alone = false;
  if (!name_entry(consumer, event.index, extension.c_str())) return false;
  const ExtractOptions& options = *consumer->options;
  if (options.mode != MODE_EXTRACT || !consumer->chosen ||
      consumer->left_alone) {
    return true;
  }
  File archive;
  ArchiveInput input;
  EntryInflater inflater;
  inflater.use_fast = options.use_fast_inflater;
  Status status = open_input_file(*consumer->archive, &archive);
  if (status.ok() && !start_archive_input(&input, archive.get(), event.from))
    status = no_memory_failure(event.index);
  if (status.ok()) {
    FileOutput output(&consumer->file);
    uint64_t unbounded = UINT64_MAX;
    EntryResult again = inflate_entry(&inflater, &input, &output, &unbounded);
    status = again.status;
    status.entry = event.index;
  }
  if (!status.ok()) report_failure(consumer, status);
  return status.ok();
}

// The end of an entry, decoded here, ahead (given, its check values with
// it) or known from the index (given likewise).
bool end_entry(EntryConsumer* consumer, const Event& event,
               const EntryResult& result, const DigestText* given) {
  const ExtractOptions& options = *consumer->options;
  if (consumer->path.empty() &&
      !name_entry(consumer, event.index, type_of(consumer->bytes.head, 0))) {
    forget_entry(consumer);
    return false;
  }
  consumer->progress.offset = event.to;
  bool chosen = consumer->chosen;
  if (options.mode == MODE_EXTRACT && chosen) {
    for (uint64_t i = 0; i < result.growths; ++i) {
      print_message(MSG_BUFFER_FULL);
      print_message(MSG_BUFFER_GROWN);
    }
  }
  bool ok = true;
  DigestText digest;
  if (given) {
    digest = *given;
  } else if (consumer->bytes.digesting()) {
    Status hashed = consumer->bytes.finish(&digest);
    if (!hashed.ok() && chosen) {
      hashed.entry = event.index;
      report_failure(consumer, hashed);
      ok = false;
    }
  }
  const NameMapLine* line = name_line(*consumer, event.index);
  if (line && line->has_sha256 && result.status.ok() &&
      digest.sha256 != hex_text(line->sha256, SHA256_SIZE)) {
    ok = ok && unname_entry(consumer, event);
    chosen = consumer->chosen;
  }
  if (chosen && wants_digest(options))
    ok = ok && tell_entry(consumer, event, result, digest);
  if (result.status.ok() && !options.write_names_file.empty()) {
    NameMapLine named;
    named.number = event.index;
    named.path = consumer->name;
    named.has_sha256 = digest_bytes(digest, named.sha256);
    consumer->written_names.push_back(named);
  }
  if (result.status.ok()) {
    ok = end_whole_entry(consumer, event, result, ok);
    if (ok) record_entry(consumer, event, result, digest);
  } else {
    ok = end_failed_entry(consumer, event, result);
  }
  forget_entry(consumer);
  update_progress(&consumer->progress);
  return ok;
}

// An entry's check values from its record in the index.
DigestText recorded_digest(const IndexEntry& record) {
  DigestText digest;
  char adler[9];
  std::snprintf(adler, sizeof(adler), "%08x",
                static_cast<unsigned>(record.adler32));
  digest.adler32 = adler;
  if (record.has_sha256) digest.sha256 = hex_text(record.sha256, SHA256_SIZE);
  return digest;
}

// The entries of a run known from the index, one after another.
bool take_indexed_run(EntryConsumer* consumer, const Event& run) {
  for (uint64_t i = run.index; i < uint64_t{run.index} + run.size; ++i) {
    uint32_t number = static_cast<uint32_t>(i);
    const IndexEntry& record = consumer->index->entries[number - 1];
    Event event;
    event.kind = EVENT_INDEXED;
    event.index = number;
    event.from = record.offset;
    event.to = record.offset + record.packed;
    if (!consumer->chosen_in_index[number - 1] &&
        consumer->options->write_names_file.empty() &&
        !name_line(*consumer, number)) {
      consumer->records.push_back(record);
      ++consumer->whole;
      ++consumer->progress.entries;
      consumer->progress.offset = event.to;
      continue;
    }
    EntryResult result;
    result.size = record.size;
    result.packed_size = record.packed;
    result.adler32 = record.adler32;
    if (!name_entry(consumer, number, record.extension)) return false;
    DigestText digest = recorded_digest(record);
    if (!end_entry(consumer, event, result, &digest)) return false;
  }
  return true;
}

// Entries known from the index, not decoded: never ones whose bytes are
// wanted, since those are decoded. The chosen ones are told as if decoded;
// the others are only counted.
bool take_indexed(EntryConsumer* consumer, const Event& run) {
  std::string lines;
  consumer->list_lines = &lines;
  bool ok = take_indexed_run(consumer, run);
  consumer->list_lines = nullptr;
  if (!lines.empty()) print_line(MSG_LIST_ENTRY, lines);
  return ok;
}

bool consume_event(EntryConsumer* consumer, Event& event) {
  switch (event.kind) {
    case EVENT_DATA: {
      bool taken = take_data(consumer, event);
      update_progress(&consumer->progress);
      return taken;
    }
    case EVENT_RESTART:
      forget_entry(consumer);
      return true;
    case EVENT_END:
      return end_entry(consumer, event, event.result, nullptr);
    case EVENT_WRITTEN: {
      AheadEntry& written = *event.written;
      consumer->progress.bytes += written.result.size;
      if (!name_entry(consumer, event.index,
                      type_of(written.head, written.result.size))) {
        return false;
      }
      if (consumer->options->mode == MODE_EXTRACT && consumer->chosen &&
          !consumer->left_alone && written.file) {
        adopt_entry_file(&consumer->file, std::move(written.file),
                         written.result.size);
      }
      return end_entry(consumer, event, written.result, &written.digest);
    }
    case EVENT_INDEXED:
      return take_indexed(consumer, event);
    case EVENT_SKIP:
      print_message(MSG_SKIPPED, static_cast<unsigned long long>(event.from),
                    static_cast<unsigned long long>(event.to - 1));
      return true;
    case EVENT_LOST:
      print_message(MSG_NOTHING_FOUND,
                    static_cast<unsigned long long>(event.from));
      return true;
    case EVENT_MISSING:
      if (event.from == event.to) {
        print_message(MSG_ENTRY_MISSING, static_cast<unsigned>(event.from));
      } else {
        print_message(MSG_ENTRIES_MISSING, static_cast<unsigned>(event.from),
                      static_cast<unsigned>(event.to));
      }
      return true;
    case EVENT_UNCERTAIN:
      print_message(MSG_NUMBERS_UNCERTAIN, static_cast<unsigned>(event.from),
                    static_cast<unsigned>(event.to));
      return true;
  }
  return true;
}

// An archive being worked on: what prepare_archive opened and found.
struct ArchiveRun {
  File archive;
  PacHeader header;
  uint64_t size = 0;
  OutputNames names;
  OutputDirectory directory;  // MODE_EXTRACT
  // The index: the archive's absolute path and identity, and the index
  // loaded when one matched.
  std::string absolute_path;
  FileIdentity identity;
  bool indexable = false;  // an index may be read and written
  bool indexed = false;
  ArchiveIndex index;
};

// Whether entry number (from 1) is decoded when its record is known: its
// bytes are wanted, or a check value the index lacks, or checking it is
// the run's work.
bool needs_decoding(const ExtractOptions& options, bool chosen,
                    const IndexEntry& record, const NameMapLine* line) {
  // Its SHA-256 tells its name, or goes into the map written.
  if (!record.has_sha256 &&
      ((line && line->has_sha256) || !options.write_names_file.empty())) {
    return true;
  }
  switch (options.mode) {
    case MODE_TEST:
      return true;
    case MODE_LIST:
      return chosen && options.json && !record.has_sha256;
    default:
      return chosen;
  }
}

// Opens and checks the archive, makes its output folder and looks for its
// index; the failure when the archive cannot be opened or checked, or its
// output folder made.
Status prepare_archive(const std::string& path, const ExtractOptions& options,
                       ArchiveRun* run) {
  Status status = open_pac_archive(path, &run->archive, &run->header);
  if (!status.ok()) return status;
  run->size = input_file_size(run->archive.get());
  run->names = compose_output_prefix(path, options.output_directory);
  if (options.mode == MODE_EXTRACT) {
    if (!options.output_directory.empty()) {
      status = make_directories(options.output_directory);
      if (!status.ok()) status.cause = CAUSE_MAKE_OUTPUT;
    }
    if (status.ok())
      status = open_output_directory(run->names.directory, &run->directory);
    if (!status.ok()) return status;
  }
  // An index is only ever a help: anything that keeps it from being read
  // leaves the run as it would be without one.
  run->indexable = !options.index_directory.empty() &&
                   file_identity(run->archive.get(), &run->identity).ok() &&
                   absolute_path(path, &run->absolute_path).ok();
  if (run->indexable) {
    unsigned char header[PAC_HEADER_SIZE];
    encode_pac_header(run->header.entry_count, header);
    run->indexed =
        load_index(options.index_directory, run->archive.get(),
                   run->absolute_path, run->identity, header, &run->index);
  }
  return Status();
}

// The scan of the archive's entries into the consumer; the failure that
// stopped it, when memory ran out.
Status run_archive(ArchiveRun* run, const ExtractOptions& options,
                   EntryConsumer* consumer, ScanOutcome* scanned) {
  ScanJob job;
  job.archive = run->archive.get();
  job.archive_size = run->size;
  job.entry_count = run->header.entry_count;
  job.settings.fast_inflater = options.use_fast_inflater;
  // Entries decoded ahead wait in files of the archive's folder, which a
  // named entry's own folder cannot adopt.
  job.settings.decode_ahead = options.mode != MODE_STDOUT &&
                              !(options.names && options.mode == MODE_EXTRACT);
  job.settings.decode_ahead_small = options.decode_ahead_small;
  job.settings.keep_going = options.keep_going;
  job.settings.digests = consumer->digests;
  if (options.mode == MODE_EXTRACT) job.settings.spool = &run->directory;
  if (run->indexed) {
    job.index = &run->index;
    consumer->index = &run->index;
    bool all = true;
    uint32_t count = run->header.entry_count;
    job.decode.resize(count);
    consumer->chosen_in_index.resize(count);
    // Only patterns need an entry's name.
    bool by_name = consumer->selection && has_patterns(*consumer->selection);
    for (uint32_t i = 1; i <= count; ++i) {
      const IndexEntry& record = run->index.entries[i - 1];
      std::string name;
      if (by_name) {
        const NameMapLine* line = name_line(*consumer, i);
        name = line ? line->path
                    : format_entry_name(consumer->format, i, record.extension);
        name = line ? name : name.substr(base_name_offset(name));
      }
      bool chosen =
          !consumer->selection || is_chosen(consumer->selection, i, name);
      consumer->chosen_in_index[i - 1] = chosen;
      job.decode[i - 1] =
          needs_decoding(options, chosen, record, name_line(*consumer, i));
      all = all && job.decode[i - 1];
    }
    if (all) job.decode.clear();
  }
  ArchiveInput input;
  if (!start_archive_input(&input, run->archive.get(), PAC_HEADER_SIZE)) {
    Status status = no_memory_failure(1);
    return status;
  }
  return run_pipeline(
      [&](Pipeline* pipeline) {
        *scanned = decode_entries(pipeline, &input, job);
      },
      [&](Event& event) { return consume_event(consumer, event); });
}

// Keeps the index the run made, or the one it used with the check values
// it added; drops one that did not match.
void keep_index(ArchiveRun* run, const ExtractOptions& options,
                const EntryConsumer& consumer, const ScanOutcome& scanned,
                bool all_whole) {
  if (!run->indexable) return;
  if (scanned.index_failed) {
    drop_index(options.index_directory, run->absolute_path);
    return;
  }
  if (!all_whole || consumer.failed ||
      consumer.records.size() != run->header.entry_count ||
      run->size < options.index_minimum_size ||
      (run->indexed && !consumer.new_sha256)) {
    return;
  }
  ArchiveIndex index;
  index.identity = run->identity;
  index.path = run->absolute_path;
  encode_pac_header(run->header.entry_count, index.header);
  index.entries = consumer.records;
  save_index(options.index_directory, index);
}

// The lines that sum the archive up.
void sum_up_archive(const std::string& path, const ExtractOptions& options,
                    const EntryConsumer& consumer, uint32_t entry_count,
                    bool all_whole) {
  if (options.json) {
    JsonObject object;
    add_json_name(&object, "archive", path);
    add_json_number(&object, "entries", entry_count);
    add_json_number(&object, "whole", consumer.whole);
    add_json_string(&object, "status", all_whole ? "ok" : "failed");
    if (!all_whole && !consumer.first_failure.ok())
      add_json_string(&object, "reason", failure_text(consumer.first_failure));
    put_out(finish_json_object(&object));
  } else if (options.mode == MODE_LIST) {
    print_message(MSG_LIST_TOTAL, consumer.listed,
                  static_cast<unsigned long long>(consumer.total_size),
                  static_cast<unsigned long long>(consumer.total_packed));
  }
  if (options.keep_going && consumer.failed) {
    print_message(MSG_RECOVERY_SUMMARY, path.c_str(), consumer.whole,
                  entry_count - consumer.whole);
  } else if (options.mode == MODE_TEST && all_whole && !options.json) {
    print_message(MSG_TEST_PASSED, path.c_str(), entry_count);
  }
  if (options.overwrite == OVERWRITE_NEVER && options.mode == MODE_EXTRACT)
    print_message(MSG_NOT_WRITTEN, path.c_str(), consumer.not_written);
}

}  // namespace

void report_archive_failure(const std::string& path,
                            const ExtractOptions& options,
                            const Status& status) {
  print_failure(status);
  if (!options.json) return;
  JsonObject object;
  add_json_name(&object, "archive", path);
  add_json_string(&object, "status", "failed");
  add_json_string(&object, "reason", failure_text(status));
  put_out(finish_json_object(&object));
}

bool wants_digest(const ExtractOptions& options) {
  return options.mode == MODE_SHA256 || options.json;
}

ArchiveOutcome extract_archive(const std::string& path,
                               const ExtractOptions& options,
                               Selection* selection) {
  ArchiveOutcome outcome;
  outcome.status = 1;
  ArchiveRun run;
  Status prepared = prepare_archive(path, options, &run);
  if (!prepared.ok()) {
    report_archive_failure(path, options, prepared);
    outcome.open_failed = prepared.cause == CAUSE_OPEN;
    return outcome;
  }
  if (options.mode == MODE_LIST && !options.json)
    print_message(MSG_LIST_HEADING, path.c_str());

  EntryConsumer consumer;
  consumer.archive = &path;
  consumer.options = &options;
  consumer.selection = selection;
  consumer.backup.control = options.backup;
  consumer.backup.simple_suffix =
      simple_backup_suffix(std::getenv("SIMPLE_BACKUP_SUFFIX"));
  consumer.directory = &run.directory;
  consumer.folders = EntryFolders(&run.directory);
  consumer.names = &run.names;
  consumer.format = make_name_format(run.names.prefix, run.header.entry_count);
  consumer.progress.enabled = !options.quiet && is_terminal(stderr);
  consumer.progress.name = path.substr(base_name_offset(path));
  consumer.progress.archive_size = run.size;
  uint32_t fitting = 0;
  bool map_hashes = false;
  if (options.names) {
    consumer.named.assign(run.header.entry_count, nullptr);
    for (const NameMapLine& line : options.names->lines) {
      if (line.number > run.header.entry_count) continue;
      consumer.named[line.number - 1] = &line;
      map_hashes = map_hashes || line.has_sha256;
      ++fitting;
    }
  }
  consumer.digests =
      wants_digest(options) || !options.write_names_file.empty() || map_hashes;
  forget_entry(&consumer);

  ScanOutcome scanned;
  Status status = run_archive(&run, options, &consumer, &scanned);
  clear_progress();
  if (!status.ok()) {
    // Memory ran out: the entry in progress is dropped with its file.
    forget_entry(&consumer);
    report_archive_failure(path, options, status);
    return outcome;
  }
  uint32_t count = run.header.entry_count;
  bool all_whole = !consumer.failed && consumer.whole == count;
  sum_up_archive(path, options, consumer, count, all_whole);
  if (options.names) {
    uint32_t beyond =
        static_cast<uint32_t>(names_beyond(*options.names, count));
    print_message(MSG_NAMES_SUMMARY, path.c_str(),
                  fitting - consumer.names_unfit,
                  beyond + consumer.names_unfit);
  }
  if (!options.write_names_file.empty() && all_whole) {
    Status written =
        write_name_map(options.write_names_file, consumer.written_names);
    if (!written.ok()) {
      print_failure(written);
      all_whole = false;
    }
  }
  keep_index(&run, options, consumer, scanned, all_whole);
  outcome.status = all_whole ? 0 : 1;
  return outcome;
}

}  // namespace qymorvint
