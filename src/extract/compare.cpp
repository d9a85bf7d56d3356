#include "extract/compare.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <map>
#include <utility>

#include "extract/json.h"
#include "layout/entry_name.h"
#include "qymorvint/names.h"
#include "messages.h"
#include "pac/pac.h"
#include "platform/platform.h"
#include "report.h"

namespace qymorvint {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 32 bytes of a SHA-256 written as 64 hex digits; false for any other
// text.
bool sha256_of_hex(const std::string& hex, unsigned char bytes[SHA256_SIZE]) {
  if (hex.size() != 2 * SHA256_SIZE) return false;
  for (size_t i = 0; i < SHA256_SIZE; ++i) {
    int high = hex_value(hex[2 * i]), low = hex_value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}

// What the consumer of the scan keeps: an entry's SHA-256 and size for the
// comparison, and its record for the index, for each entry that came out
// whole; the first failure, which stops the scan.
struct DigestConsumer {
  EntryBytes bytes;  // the entry decoded in order, so far
  std::vector<DiffEntry>* entries = nullptr;
  std::vector<IndexEntry> records;
  Status failure;
};

// Keeps a whole entry, decoded here or ahead; false, with the failure set,
// when its SHA-256 could not be had.
bool keep_entry(DigestConsumer* consumer, const Event& event,
                const EntryResult& result, const EntryHead& head,
                const std::string& sha256) {
  IndexEntry record = make_index_entry(event.from, result, head);
  if (!sha256_of_hex(sha256, record.sha256)) {
    consumer->failure = no_memory_failure(event.index);
    return false;
  }
  record.has_sha256 = true;
  DiffEntry entry;
  std::copy(record.sha256, record.sha256 + SHA256_SIZE, entry.sha256.begin());
  entry.size = record.size;
  consumer->entries->push_back(entry);
  consumer->records.push_back(record);
  return true;
}

bool consume_digest_event(DigestConsumer* consumer, Event& event) {
  switch (event.kind) {
    case EVENT_DATA:
      consumer->bytes.add(event.data, event.size);
      return true;
    case EVENT_RESTART:
      consumer->bytes.restart();
      return true;
    case EVENT_END: {
      if (!event.result.status.ok()) {
        consumer->failure = event.result.status;
        consumer->failure.entry = event.index;
        return false;
      }
      DigestText digest;
      Status hashed = consumer->bytes.finish(&digest);
      if (!hashed.ok()) {
        consumer->failure = hashed;
        consumer->failure.entry = event.index;
        return false;
      }
      bool kept = keep_entry(consumer, event, event.result,
                             consumer->bytes.head, digest.sha256);
      consumer->bytes.start(true, nullptr);
      return kept;
    }
    case EVENT_WRITTEN: {
      const AheadEntry& written = *event.written;
      return keep_entry(consumer, event, written.result, written.head,
                        written.digest.sha256);
    }
    default:
      // Without keep-going and with every entry decoded, nothing else
      // comes.
      return true;
  }
}

// The archive's index, when a matching one is in the folder.
struct IndexLookup {
  bool indexable = false;  // an index may be read and written
  bool indexed = false;
  std::string absolute_path;
  FileIdentity identity;
  ArchiveIndex index;
};

// An index is only ever a help: anything that keeps it from being read
// leaves the comparison as it would be without one.
void look_up_index(const std::string& path, const ExtractOptions& options,
                   FILE* archive, uint32_t entry_count, IndexLookup* lookup) {
  lookup->indexable = !options.index_directory.empty() &&
                      file_identity(archive, &lookup->identity).ok() &&
                      absolute_path(path, &lookup->absolute_path).ok();
  if (!lookup->indexable) return;
  unsigned char header[PAC_HEADER_SIZE];
  encode_pac_header(entry_count, header);
  lookup->indexed =
      load_index(options.index_directory, archive, lookup->absolute_path,
                 lookup->identity, header, &lookup->index);
}

bool index_has_every_sha256(const ArchiveIndex& index) {
  for (const IndexEntry& record : index.entries) {
    if (!record.has_sha256) return false;
  }
  return true;
}

// Writes text to standard output; false, with the failure printed, when
// that fails.
bool put_out(const std::string& text) {
  Status written = write_output(text.data(), text.size());
  if (written.ok()) return true;
  print_failure(written);
  return false;
}

// Prints why a name map was refused and returns the line, for the JSON
// summary.
std::string print_map_refused(const std::string& path,
                              const NameMapError& error) {
  std::string line = name_map_refusal_text(path, error);
  print_line(MSG_NAME_MAP_REFUSED, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  return line;
}

// Prints the failure and returns its words, for the JSON summary.
std::string print_status(const Status& status) {
  print_failure(status);
  return failure_text(status);
}

// The stem of the archive's entry files ("data" for data.pac), which the
// paths of its name map must keep clear of.
std::string entry_stem(const std::string& archive_path) {
  std::string prefix = compose_output_prefix(archive_path, "").prefix;
  return prefix.substr(base_name_offset(prefix));
}

// Reads the old archive's map; false, with the failure printed and its
// words in *reason.
bool read_old_names(const std::string& old_path, const ExtractOptions& options,
                    NameMap* map, std::string* reason) {
  NameMapError error;
  Status status =
      read_name_map(options.names_file, entry_stem(old_path), map, &error);
  if (status.cause == CAUSE_NAME_MAP) {
    *reason = print_map_refused(options.names_file, error);
    return false;
  }
  if (!status.ok()) {
    *reason = print_status(status);
    return false;
  }
  return true;
}

// The new archive's map: each name carried to its new number, with the
// new entry's SHA-256.
std::vector<NameMapLine> new_map_lines(
    const std::map<uint32_t, std::string>& names,
    const std::vector<DiffEntry>& new_entries) {
  std::vector<NameMapLine> lines;
  for (const auto& [number, path] : names) {
    if (number == 0 || number > new_entries.size()) continue;
    NameMapLine line;
    line.number = number;
    line.path = path;
    line.has_sha256 = true;
    const DiffEntry& entry = new_entries[number - 1];
    std::copy(entry.sha256.begin(), entry.sha256.end(), line.sha256);
    lines.push_back(line);
  }
  return lines;
}

// Writes the new archive's map to options.write_names_file through a
// temporary file in its folder, so that the file there is the old one or
// the whole new one at every moment; false, with the failure printed and
// its words in *reason. A map that would not be read back for the new
// archive (a carried path that is one of its numbered entry names) is
// refused, as read_name_map would refuse it, and nothing is written.
bool write_new_names(const std::string& new_path, const ExtractOptions& options,
                     const std::vector<NameMapLine>& lines,
                     std::string* reason) {
  const std::string& path = options.write_names_file;
  std::string text = format_name_map(lines);
  NameMap check;
  NameMapError error;
  if (!parse_name_map(text, entry_stem(new_path), &check, &error)) {
    *reason = print_map_refused(path, error);
    return false;
  }
  Status status = write_name_map(path, lines);
  if (!status.ok()) {
    *reason = print_status(status);
    return false;
  }
  return true;
}

// The name the old map gives old entry number, or empty.
std::string name_of(const NameMap* map, uint32_t number) {
  const NameMapLine* line = map ? find_name(*map, number) : nullptr;
  return line ? line->path : std::string();
}

// One object for an entry that differs: its numbers, sizes and SHA-256
// values on the sides it is on, and its name in the old map, if any.
std::string entry_object(const char* status, uint32_t old_number,
                         uint32_t new_number,
                         const std::vector<DiffEntry>& old_entries,
                         const std::vector<DiffEntry>& new_entries,
                         const NameMap* names) {
  JsonObject object;
  add_json_string(&object, "status", status);
  if (old_number) add_json_number(&object, "old", old_number);
  if (new_number) add_json_number(&object, "new", new_number);
  if (old_number) {
    const DiffEntry& entry = old_entries[old_number - 1];
    add_json_number(&object, "old_size", entry.size);
    add_json_string(&object, "old_sha256",
                    hex_text(entry.sha256.data(), entry.sha256.size()));
  }
  if (new_number) {
    const DiffEntry& entry = new_entries[new_number - 1];
    add_json_number(&object, "new_size", entry.size);
    add_json_string(&object, "new_sha256",
                    hex_text(entry.sha256.data(), entry.sha256.size()));
  }
  std::string name = old_number ? name_of(names, old_number) : std::string();
  if (!name.empty()) add_json_name(&object, "name", name);
  return finish_json_object(&object);
}

const char* kind_word(DiffKind kind) {
  switch (kind) {
    case DIFF_CHANGED:
      return "changed";
    case DIFF_ADDED:
      return "added";
    case DIFF_REMOVED:
      return "removed";
    case DIFF_MOVED:
      return "moved";
  }
  return "changed";
}

// The report for scripts: an object per entry that differs (each entry of
// a moved run), then the summary; false, with the failure printed, when
// standard output fails.
bool put_json_report(const std::string& old_path, const std::string& new_path,
                     const std::vector<DiffRecord>& records,
                     const DiffSummary& summary,
                     const std::vector<DiffEntry>& old_entries,
                     const std::vector<DiffEntry>& new_entries,
                     const NameMap* names) {
  for (const DiffRecord& record : records) {
    uint32_t count =
        record.kind == DIFF_MOVED ? record.old_last - record.old_first + 1 : 1;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t old_number = record.old_first ? record.old_first + i : 0;
      uint32_t new_number = record.new_first ? record.new_first + i : 0;
      if (!put_out(entry_object(kind_word(record.kind), old_number, new_number,
                                old_entries, new_entries, names)))
        return false;
    }
  }
  JsonObject object;
  add_json_bool(&object, "summary", true);
  add_json_name(&object, "old_archive", old_path);
  add_json_name(&object, "new_archive", new_path);
  add_json_number(&object, "old_entries", summary.old_count);
  add_json_number(&object, "new_entries", summary.new_count);
  add_json_number(&object, "same", summary.same);
  add_json_number(&object, "moved", summary.moved);
  add_json_number(&object, "changed", summary.changed);
  add_json_number(&object, "added", summary.added);
  add_json_number(&object, "removed", summary.removed);
  add_json_string(&object, "status", summary.identical ? "same" : "differ");
  return put_out(finish_json_object(&object));
}

// A failure of the comparison for scripts: the summary object with status
// failed and the reason in the words standard error was given.
void put_json_failure(const ExtractOptions& options,
                      const std::string& reason) {
  if (!options.json) return;
  JsonObject object;
  add_json_bool(&object, "summary", true);
  add_json_string(&object, "status", "failed");
  add_json_string(&object, "reason", reason);
  put_out(finish_json_object(&object));
}

int compare_archives(const std::string& old_path, const std::string& new_path,
                     const ExtractOptions& options) {
  // The map is checked before any archive is read: a refused one costs
  // nothing.
  NameMap old_names;
  bool named = !options.names_file.empty();
  std::string reason;
  if (named && !read_old_names(old_path, options, &old_names, &reason)) {
    put_json_failure(options, reason);
    return 2;
  }
  std::vector<DiffEntry> old_entries, new_entries;
  for (auto [path, entries] : {std::pair{&old_path, &old_entries},
                               std::pair{&new_path, &new_entries}}) {
    Status status = read_entry_digests(*path, options, entries);
    if (!status.ok()) {
      put_json_failure(options, print_status(status));
      return 2;
    }
  }
  DiffSummary summary;
  std::vector<DiffRecord> records =
      diff_archives(old_entries, new_entries, &summary);
  if (!options.write_names_file.empty()) {
    // Without an old map no entry has a name: the new map has none either.
    std::map<uint32_t, std::string> old_by_number, new_by_number;
    for (const NameMapLine& line : old_names.lines)
      old_by_number[line.number] = line.path;
    new_by_number = carry_names(
        records, static_cast<uint32_t>(old_entries.size()), old_by_number);
    if (!write_new_names(new_path, options,
                         new_map_lines(new_by_number, new_entries), &reason)) {
      put_json_failure(options, reason);
      return 2;
    }
  }
  int status = summary.identical ? 0 : 1;
  if (options.json) {
    bool put =
        put_json_report(old_path, new_path, records, summary, old_entries,
                        new_entries, named ? &old_names : nullptr);
    return put ? status : 2;
  }
  // The report in text goes out as the program's other lines do (in the
  // console's code page on Windows), the summary in the user's language.
  std::string text;
  for (const DiffRecord& record : records) text += format_diff_line(record);
  text += format_message(MSG_DIFF_SUMMARY, summary.same, summary.moved,
                         summary.changed, summary.added, summary.removed);
  write_console(stdout, text.data(), text.size());
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    print_failure(failure(CAUSE_WRITE, "-", errno));
    return 2;
  }
  return status;
}

}  // namespace

Status read_entry_digests(const std::string& path,
                          const ExtractOptions& options,
                          std::vector<DiffEntry>* entries, bool* from_index) {
  entries->clear();
  if (from_index) *from_index = false;
  File archive;
  PacHeader header;
  Status status = open_pac_archive(path, &archive, &header);
  if (!status.ok()) return status;
  uint64_t size = input_file_size(archive.get());
  IndexLookup lookup;
  look_up_index(path, options, archive.get(), header.entry_count, &lookup);
  if (lookup.indexed && index_has_every_sha256(lookup.index)) {
    entries->reserve(lookup.index.entries.size());
    for (const IndexEntry& record : lookup.index.entries) {
      DiffEntry entry;
      std::copy(record.sha256, record.sha256 + SHA256_SIZE,
                entry.sha256.begin());
      entry.size = record.size;
      entries->push_back(entry);
    }
    if (from_index) *from_index = true;
    return Status();
  }

  ScanJob job;
  job.archive = archive.get();
  job.archive_size = size;
  job.entry_count = header.entry_count;
  job.settings.fast_inflater = options.use_fast_inflater;
  job.settings.decode_ahead_small = options.decode_ahead_small;
  job.settings.digests = true;
  // An index that lacks some SHA-256 values still tells where the entries
  // are; every one is decoded.
  if (lookup.indexed) job.index = &lookup.index;
  DigestConsumer consumer;
  consumer.entries = entries;
  consumer.bytes.start(true, nullptr);
  ArchiveInput input;
  if (!start_archive_input(&input, archive.get(), PAC_HEADER_SIZE))
    return no_memory_failure(1);
  ScanOutcome scanned;
  status = run_pipeline(
      [&](Pipeline* pipeline) {
        scanned = decode_entries(pipeline, &input, job);
      },
      [&](Event& event) { return consume_digest_event(&consumer, event); });
  if (status.ok()) status = consumer.failure;
  if (!status.ok()) {
    entries->clear();
    return status;
  }
  if (entries->size() != header.entry_count) {
    // The scan ends only at the last entry or at a failure, kept above.
    uint32_t next = static_cast<uint32_t>(entries->size()) + 1;
    entries->clear();
    return no_memory_failure(next);
  }
  if (!lookup.indexable) return Status();
  if (scanned.index_failed) {
    drop_index(options.index_directory, lookup.absolute_path);
    return Status();
  }
  if (size >= options.index_minimum_size) {
    ArchiveIndex index;
    index.identity = lookup.identity;
    index.path = lookup.absolute_path;
    encode_pac_header(header.entry_count, index.header);
    index.entries = std::move(consumer.records);
    // An index is only ever a help: a failure to save it is no failure of
    // the comparison.
    save_index(options.index_directory, index);
  }
  return Status();
}

int run_diff(const std::string& old_path, const std::string& new_path,
             const ExtractOptions& options) {
  // Standard output carries the report alone, in text as in JSON: every
  // failure goes to standard error, as diff's trouble does.
  set_data_output(true);
  // The edge of the main thread, as for extraction: memory running out
  // ends the comparison with its failure line.
  try {
    return compare_archives(old_path, new_path, options);
  } catch (const std::exception&) {
    print_failure(no_memory_failure());
    return 2;
  }
}

}  // namespace qymorvint
