#include "extract/extractor.h"

#include <cerrno>
#include <chrono>

#include "archive/archive_input.h"
#include "archive/entry_inflater.h"
#include "archive/entry_name.h"
#include "archive/pac_header.h"
#include "extract/decoder.h"
#include "extract/entry_file.h"
#include "extract/pipeline.h"
#include "messages.h"
#include "owners.h"
#include "platform/platform.h"
#include "report.h"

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
// lists or counts them, and prints every line about them.
struct EntryConsumer {
  const ExtractOptions* options;
  const OutputDirectory* directory;  // MODE_EXTRACT
  const OutputNames* names;
  NameFormat format;
  Progress progress;

  // The entry in progress: its first bytes name its type, so its name is
  // known with its first piece, which holds all of them.
  EntryHead head;
  std::string path;  // its file's path, once known
  EntryFile file;

  uint32_t whole = 0;  // entries that came out whole
  uint64_t total_size = 0;
  uint64_t total_packed = 0;
  bool failed = false;
};

void name_entry(EntryConsumer* consumer, uint32_t index, uint64_t size) {
  consumer->path = format_entry_name(consumer->format, index);
  size_t head_size = size < consumer->head.size ? static_cast<size_t>(size)
                                                 : consumer->head.size;
  detect_extension(consumer->head.bytes, head_size, &consumer->path);
  if (consumer->options->mode == MODE_EXTRACT) {
    start_entry_file(&consumer->file, *consumer->directory,
                     consumer->path.substr(base_name_offset(consumer->path)));
  }
}

void take_data(EntryConsumer* consumer, const Event& event) {
  add_to_head(&consumer->head, event.data, event.size);
  consumer->progress.bytes += event.size;
  consumer->progress.offset = event.to;
  if (consumer->path.empty()) name_entry(consumer, event.index, event.size);
  if (consumer->options->mode == MODE_EXTRACT)
    add_to_entry_file(&consumer->file, event.data, event.size);
}

void forget_entry(EntryConsumer* consumer) {
  consumer->head = EntryHead();
  consumer->path.clear();
  drop_entry_file(&consumer->file);
}

// Puts the entry's file under name; false, with the failure printed, when
// it cannot be written whole.
bool publish_entry(EntryConsumer* consumer, const std::string& name) {
  Status status = finish_entry_file(&consumer->file, name);
  if (status.ok()) return true;
  status.path = consumer->names->directory + PATH_SEPARATOR + name;
  print_failure(status);
  return false;
}

bool end_entry(EntryConsumer* consumer, const Event& event,
               const EntryResult& result) {
  ExtractMode mode = consumer->options->mode;
  if (consumer->path.empty()) name_entry(consumer, event.index, 0);
  std::string path = consumer->path;
  std::string name = path.substr(base_name_offset(path));
  consumer->progress.offset = event.to;
  if (mode == MODE_EXTRACT) {
    for (uint64_t i = 0; i < result.growths; ++i) {
      print_message(MSG_BUFFER_FULL);
      print_message(MSG_BUFFER_GROWN);
    }
  }
  bool ok = true;
  if (result.status.ok()) {
    if (mode == MODE_EXTRACT) {
      ok = publish_entry(consumer, name);
      if (ok) print_message(MSG_ENTRY_WRITTEN, path.c_str());
    } else if (mode == MODE_LIST) {
      print_message(MSG_LIST_ENTRY, event.index,
                    static_cast<unsigned long long>(result.size),
                    static_cast<unsigned long long>(result.packed_size),
                    name.c_str());
    }
    if (ok) {
      ++consumer->whole;
      ++consumer->progress.entries;
      consumer->total_size += result.size;
      consumer->total_packed += result.packed_size;
    }
  } else {
    consumer->failed = true;
    Status failed = result.status;
    failed.entry = event.index;
    if (!consumer->options->keep_going || !is_damage(failed)) {
      print_failure(failed);
      ok = false;
    } else {
      print_damage_skipped(failed);
      if (mode == MODE_EXTRACT && result.size > 0 &&
          publish_entry(consumer, name + ".damaged")) {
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
    case EVENT_DATA:
      take_data(consumer, event);
      update_progress(&consumer->progress);
      return true;
    case EVENT_RESTART:
      forget_entry(consumer);
      return true;
    case EVENT_END:
      return end_entry(consumer, event, event.result);
    case EVENT_WRITTEN: {
      AheadEntry& written = *event.written;
      consumer->head = written.head;
      consumer->progress.bytes += written.result.size;
      name_entry(consumer, event.index, written.result.size);
      if (consumer->options->mode == MODE_EXTRACT && written.file) {
        adopt_entry_file(&consumer->file, std::move(written.file),
                         written.result.size);
      }
      return end_entry(consumer, event, written.result);
    }
    case EVENT_SKIP:
      print_message(MSG_SKIPPED, static_cast<unsigned long long>(event.from),
                    static_cast<unsigned long long>(event.to - 1));
      return true;
    case EVENT_LOST:
      print_message(MSG_NOTHING_FOUND,
                    static_cast<unsigned long long>(event.from));
      return true;
  }
  return true;
}

}  // namespace

ArchiveOutcome extract_archive(const std::string& path,
                               const ExtractOptions& options) {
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
    if (status.ok()) status = open_output_directory(names.directory, &directory);
    if (!status.ok()) {
      print_failure(status);
      return outcome;
    }
  } else if (options.mode == MODE_LIST) {
    print_message(MSG_LIST_HEADING, path.c_str());
  }

  EntryConsumer consumer;
  consumer.options = &options;
  consumer.directory = &directory;
  consumer.names = &names;
  consumer.format = make_name_format(names.prefix, header.entry_count);
  consumer.progress.enabled = !options.quiet && is_terminal(stderr);
  consumer.progress.name = path.substr(base_name_offset(path));
  consumer.progress.archive_size = input_file_size(archive.get());

  DecodeJob job;
  job.archive = archive.get();
  job.archive_size = consumer.progress.archive_size;
  job.entry_count = header.entry_count;
  job.options = &options;
  job.directory = &directory;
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
  if (options.mode == MODE_LIST) {
    print_message(MSG_LIST_TOTAL, consumer.whole,
                  static_cast<unsigned long long>(consumer.total_size),
                  static_cast<unsigned long long>(consumer.total_packed));
  }
  bool all_whole = !consumer.failed && consumer.whole == header.entry_count;
  if (options.keep_going && consumer.failed) {
    print_message(MSG_RECOVERY_SUMMARY, path.c_str(), consumer.whole,
                  header.entry_count - consumer.whole);
  } else if (options.mode == MODE_TEST && all_whole) {
    print_message(MSG_TEST_PASSED, path.c_str(), header.entry_count);
  }
  outcome.status = all_whole ? 0 : 1;
  return outcome;
}
