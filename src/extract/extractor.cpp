#include "extract/extractor.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "pac/archive_input.h"
#include "pac/entry_inflater.h"
#include "layout/entry_name.h"
#include "pac/pac_header.h"
#include "pac/content_type.h"
#include "pac/scan.h"
#include "pac/digest.h"
#include "extract/entry_file.h"
#include "extract/json.h"
#include "pac/pipeline.h"
#include "messages.h"
#include "owners.h"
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

// What the second thread does with the entries, in entry order: writes,
// lists, tests, hashes or sends out the chosen ones, and prints every line
// about them.
struct EntryConsumer {
  const std::string* archive;  // as the user named it
  const ExtractOptions* options;
  Selection* selection;              // nullptr: every entry is chosen
  const OutputDirectory* directory;  // MODE_EXTRACT
  const OutputNames* names;
  NameFormat format;
  Progress progress;
  BackupPlan backup;  // OVERWRITE_BACKUP

  // The entry in progress: its first bytes name its type, so its name is
  // known with its first piece, which holds all of them.
  EntryHead head;
  std::string path;  // its file's path, once known
  bool chosen = false;
  bool left_alone = false;  // OVERWRITE_NEVER: something is under its name
  EntryFile file;
  bool digesting = false;  // its check values are wanted
  EntryDigest digest;

  uint32_t whole = 0;        // entries that came out whole, chosen or not
  uint32_t listed = 0;       // chosen entries that came out whole
  uint32_t not_written = 0;  // OVERWRITE_NEVER: left alone
  uint64_t total_size = 0;
  uint64_t total_packed = 0;
  bool failed = false;
};

// Writes the bytes out as they are (MODE_STDOUT and the lines for
// scripts); false, with the failure printed, when standard output fails.
bool put_out(const std::string& text) {
  Status written = write_output(text.data(), text.size());
  if (written.ok()) return true;
  print_failure(written);
  return false;
}

void name_entry(EntryConsumer* consumer, uint32_t index, uint64_t size) {
  const ExtractOptions& options = *consumer->options;
  size_t head_size = size < consumer->head.size ? static_cast<size_t>(size)
                                                : consumer->head.size;
  consumer->path = format_entry_name(
      consumer->format, index,
      detect_extension(consumer->head.bytes, head_size));
  std::string name = consumer->path.substr(base_name_offset(consumer->path));
  consumer->chosen =
      !consumer->selection || is_chosen(consumer->selection, index, name);
  if (!consumer->chosen) return;
  if (options.mode == MODE_EXTRACT) {
    consumer->left_alone = options.overwrite == OVERWRITE_NEVER &&
                           !consumer->directory->created &&
                           name_taken(*consumer->directory, name);
    if (!consumer->left_alone)
      start_entry_file(&consumer->file, *consumer->directory, name);
  }
  consumer->digesting = wants_digest(options);
  if (consumer->digesting) start_digest(&consumer->digest);
}

bool take_data(EntryConsumer* consumer, const Event& event) {
  add_to_head(&consumer->head, event.data, event.size);
  consumer->progress.bytes += event.size;
  consumer->progress.offset = event.to;
  if (consumer->path.empty()) name_entry(consumer, event.index, event.size);
  if (!consumer->chosen) return true;
  if (consumer->digesting)
    add_to_digest(&consumer->digest, event.data, event.size);
  switch (consumer->options->mode) {
    case MODE_EXTRACT:
      if (!consumer->left_alone)
        add_to_entry_file(&consumer->file, event.data, event.size);
      return true;
    case MODE_STDOUT:
      return put_out(
          std::string(reinterpret_cast<const char*>(event.data), event.size));
    default:
      return true;
  }
}

void forget_entry(EntryConsumer* consumer) {
  consumer->head = EntryHead();
  consumer->path.clear();
  consumer->chosen = false;
  consumer->left_alone = false;
  consumer->digesting = false;
  drop_entry_file(&consumer->file);
}

// Puts the entry's file under name; false, with the failure printed, when
// it cannot be written whole. With -n, a name taken since the entry began
// is left as it is, and *left_alone tells.
bool publish_entry(EntryConsumer* consumer, const std::string& name,
                   bool* left_alone) {
  Overwrite overwrite = consumer->options->overwrite;
  Status status = finish_entry_file(
      &consumer->file, name,
      overwrite == OVERWRITE_BACKUP ? &consumer->backup : nullptr,
      overwrite != OVERWRITE_NEVER);
  *left_alone = status.cause == CAUSE_NAME_TAKEN;
  if (status.ok() || *left_alone) return true;
  status.path = consumer->names->directory + PATH_SEPARATOR + name;
  print_failure(status);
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
  add_json_string(&object, "archive", *consumer->archive);
  add_json_number(&object, "number", event.index);
  add_json_string(&object, "name",
                  consumer->path.substr(base_name_offset(consumer->path)));
  add_json_string(&object, "path", consumer->path);
  add_json_number(&object, "size", result.size);
  add_json_number(&object, "packed", result.packed_size);
  add_json_number(&object, "offset", event.from);
  add_json_string(&object, "adler32", digest.adler32);
  add_json_string(&object, "sha256", digest.sha256);
  add_json_bool(&object, "ok", result.status.ok());
  return put_out(finish_json_object(&object));
}

bool end_entry(EntryConsumer* consumer, const Event& event,
               const EntryResult& result, const DigestText* ahead_digest) {
  const ExtractOptions& options = *consumer->options;
  ExtractMode mode = options.mode;
  if (consumer->path.empty()) name_entry(consumer, event.index, 0);
  std::string path = consumer->path;
  std::string name = path.substr(base_name_offset(path));
  consumer->progress.offset = event.to;
  bool chosen = consumer->chosen;
  if (mode == MODE_EXTRACT && chosen) {
    for (uint64_t i = 0; i < result.growths; ++i) {
      print_message(MSG_BUFFER_FULL);
      print_message(MSG_BUFFER_GROWN);
    }
  }
  bool ok = true;
  if (chosen && consumer->digesting) {
    DigestText digest;
    Status hashed =
        ahead_digest ? Status() : finish_digest(&consumer->digest, &digest);
    if (ahead_digest) digest = *ahead_digest;
    if (!hashed.ok()) {
      hashed.entry = event.index;
      print_failure(hashed);
      ok = false;
    }
    ok = ok && tell_entry(consumer, event, result, digest);
  }
  if (result.status.ok()) {
    bool left_alone = consumer->left_alone;
    if (mode == MODE_EXTRACT && chosen && !left_alone) {
      ok = ok && publish_entry(consumer, name, &left_alone);
      if (ok && !left_alone) print_message(MSG_ENTRY_WRITTEN, path.c_str());
    }
    if (mode == MODE_EXTRACT && chosen && left_alone) {
      ++consumer->not_written;
    } else if (mode == MODE_LIST && chosen && !options.json) {
      print_message(MSG_LIST_ENTRY, event.index,
                    static_cast<unsigned long long>(result.size),
                    static_cast<unsigned long long>(result.packed_size),
                    name.c_str());
    }
    if (ok) {
      ++consumer->whole;
      ++consumer->progress.entries;
      if (chosen) {
        ++consumer->listed;
        consumer->total_size += result.size;
        consumer->total_packed += result.packed_size;
      }
    }
  } else {
    consumer->failed = true;
    Status failed = result.status;
    failed.entry = event.index;
    if (!options.keep_going || !is_damage(failed)) {
      print_failure(failed);
      ok = false;
    } else {
      print_damage_skipped(failed);
      bool left_alone = consumer->left_alone;
      if (mode == MODE_EXTRACT && chosen && result.size > 0 && !left_alone &&
          publish_entry(consumer, name + ".damaged", &left_alone) &&
          !left_alone) {
        print_message(MSG_DAMAGED_KEPT, (path + ".damaged").c_str());
      }
    }
  }
  forget_entry(consumer);
  update_progress(&consumer->progress);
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
      consumer->head = written.head;
      consumer->progress.bytes += written.result.size;
      name_entry(consumer, event.index, written.result.size);
      if (consumer->options->mode == MODE_EXTRACT && consumer->chosen &&
          !consumer->left_alone && written.file) {
        adopt_entry_file(&consumer->file, std::move(written.file),
                         written.result.size);
      }
      return end_entry(consumer, event, written.result, &written.digest);
    }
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

}  // namespace

bool wants_digest(const ExtractOptions& options) {
  return options.mode == MODE_SHA256 || options.json;
}

ArchiveOutcome extract_archive(const std::string& path,
                               const ExtractOptions& options,
                               Selection* selection) {
  ArchiveOutcome outcome;
  outcome.status = 1;
  File archive;
  PacHeader header;
  Status status = open_pac_archive(path, &archive, &header);
  if (!status.ok()) {
    print_failure(status);
    outcome.open_failed = status.cause == CAUSE_OPEN;
    return outcome;
  }

  OutputNames names = compose_output_prefix(path, options.output_directory);
  OutputDirectory directory;
  if (options.mode == MODE_EXTRACT) {
    if (!options.output_directory.empty()) {
      status = make_directories(options.output_directory);
      if (!status.ok()) status.cause = CAUSE_MAKE_OUTPUT;
    }
    if (status.ok())
      status = open_output_directory(names.directory, &directory);
    if (!status.ok()) {
      print_failure(status);
      return outcome;
    }
  } else if (options.mode == MODE_LIST && !options.json) {
    print_message(MSG_LIST_HEADING, path.c_str());
  }

  EntryConsumer consumer;
  consumer.archive = &path;
  consumer.options = &options;
  consumer.selection = selection;
  consumer.backup.control = options.backup;
  consumer.backup.simple_suffix =
      simple_backup_suffix(std::getenv("SIMPLE_BACKUP_SUFFIX"));
  consumer.directory = &directory;
  consumer.names = &names;
  consumer.format = make_name_format(names.prefix, header.entry_count);
  consumer.progress.enabled = !options.quiet && is_terminal(stderr);
  consumer.progress.name = path.substr(base_name_offset(path));
  consumer.progress.archive_size = input_file_size(archive.get());

  ScanJob job;
  job.archive = archive.get();
  job.archive_size = consumer.progress.archive_size;
  job.entry_count = header.entry_count;
  job.settings.fast_inflater = options.use_fast_inflater;
  job.settings.decode_ahead = options.mode != MODE_STDOUT;
  job.settings.decode_ahead_small = options.decode_ahead_small;
  job.settings.keep_going = options.keep_going;
  job.settings.digests = wants_digest(options);
  if (options.mode == MODE_EXTRACT) job.settings.spool = &directory;
  ArchiveInput input;
  if (start_archive_input(&input, archive.get(), PAC_HEADER_SIZE)) {
    status = run_pipeline(
        [&](Pipeline* pipeline) { decode_entries(pipeline, &input, job); },
        [&](Event& event) { return consume_event(&consumer, event); });
  } else {
    status = failure(CAUSE_NO_MEMORY, path, ENOMEM);
    status.entry = 1;
  }
  clear_progress();
  if (!status.ok()) {
    // Memory ran out: the entry in progress is dropped with its file.
    forget_entry(&consumer);
    print_failure(status);
    return outcome;
  }
  bool all_whole = !consumer.failed && consumer.whole == header.entry_count;
  if (options.json) {
    JsonObject object;
    add_json_string(&object, "archive", path);
    add_json_number(&object, "entries", header.entry_count);
    add_json_number(&object, "whole", consumer.whole);
    add_json_string(&object, "status", all_whole ? "ok" : "failed");
    put_out(finish_json_object(&object));
  } else if (options.mode == MODE_LIST) {
    print_message(MSG_LIST_TOTAL, consumer.listed,
                  static_cast<unsigned long long>(consumer.total_size),
                  static_cast<unsigned long long>(consumer.total_packed));
  }
  if (options.keep_going && consumer.failed) {
    print_message(MSG_RECOVERY_SUMMARY, path.c_str(), consumer.whole,
                  header.entry_count - consumer.whole);
  } else if (options.mode == MODE_TEST && all_whole && !options.json) {
    print_message(MSG_TEST_PASSED, path.c_str(), header.entry_count);
  }
  if (options.overwrite == OVERWRITE_NEVER && options.mode == MODE_EXTRACT)
    print_message(MSG_NOT_WRITTEN, path.c_str(), consumer.not_written);
  outcome.status = all_whole ? 0 : 1;
  return outcome;
}

}  // namespace qymorvint
