// The stable API's archive: an open PAC file, the records of its entries
// as far as they are known (all of them with an index), a pass decoding
// the entries in order on other threads while they are not
// (api/entry_pass.h), and decoding ahead of a caller that reads entries
// one after another once they are (api/read_ahead.h).
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "api/entry_pass.h"
#include "api/read_ahead.h"
#include "api/string_output.h"
#include "extract/entry_file.h"
#include "extract/selection.h"
#include "layout/entry_name.h"
#include "mutex.h"
#include "pac/pac.h"
#include "platform/platform.h"
#include "qymorvint/qymorvint.h"

namespace qymorvint {

namespace {

// Why an entry read through its record failed where a decoding in order
// would not: the file was changed after it was opened.
constexpr char CHANGED_DETAIL[] = "the archive changed after it was opened";

// The bytes read from an entry in one piece.
constexpr size_t PIECE = 1 << 20;

Status changed_failure(uint32_t number) {
  Status status = failure(CAUSE_DAMAGED);
  status.entry = number;
  status.detail = CHANGED_DETAIL;
  return status;
}

Status bad_argument(const std::string& detail) {
  Status status = failure(CAUSE_BAD_ARGUMENT);
  status.detail = detail;
  return status;
}

}  // namespace

const char* library_version() { return QYMORVINT_VERSION; }

struct Archive::State {
  // Set by open, then read alone.
  std::string path;
  OpenOptions options;
  std::string index_directory;  // empty: no index is used
  File file;
  uint32_t count = 0;
  uint64_t size = 0;
  bool indexable = false;  // the archive's identity and path are known
  FileIdentity identity;
  std::string absolute_path;
  NameMap names;
  NameFormat format;  // the numbered names, without a folder

  Mutex mutex;
  // Entries 1 to records.size() are known: all of them from the index,
  // else as far as a pass has come.
  std::vector<IndexEntry> records GUARDED_BY(mutex);
  // The archive's index, set once every record is known; read_ahead reads
  // it, so it is never replaced.
  std::unique_ptr<ArchiveIndex> index GUARDED_BY(mutex);
  // The pass while the records are not all known, and the failure that
  // ended it: no entry past the records can then be had.
  std::unique_ptr<EntryPass> pass GUARDED_BY(mutex);
  Status pass_failure GUARDED_BY(mutex);
  // The entry the pass gave last, with its bytes while they are held.
  PassedEntry current GUARDED_BY(mutex);
  // With every record known, a read of entry n after reads of n - 2 and
  // n - 1 starts decoding ahead from n: the caller reads in order.
  std::unique_ptr<ReadAhead> read_ahead GUARDED_BY(mutex);
  uint32_t last_read GUARDED_BY(mutex) = 0;
  uint32_t read_before GUARDED_BY(mutex) = 0;

  // The next entry from the pass into the records; false with the failure
  // that ended it, or ok when it is over.
  bool take_from_pass(Status* status) REQUIRES(mutex);
  // Makes the records reach number, with a pass from the first entry when
  // none runs.
  Status reach(uint32_t number) REQUIRES(mutex);
  // Keeps the index a whole pass made.
  void keep_index() REQUIRES(mutex);
  // The bytes of number as the pass or the decoding ahead gave them,
  // when they have them.
  bool bytes_ahead(uint32_t number, std::string* bytes) REQUIRES(mutex);
  EntryInfo info(uint32_t number, const IndexEntry& record) const;
  // Decodes the entry at its record into bytes.
  Status decode(uint32_t number, const IndexEntry& record,
                std::string* bytes) const;
};

bool Archive::State::take_from_pass(Status* status) {
  PassedEntry entry;
  if (!pass->next(&entry, status)) {
    pass.reset();
    pass_failure = *status;
    return false;
  }
  records.push_back(entry.record);
  if (records.size() == count) keep_index();
  current = std::move(entry);
  return true;
}

Status Archive::State::reach(uint32_t number) {
  while (records.size() < number) {
    if (!pass_failure.ok()) return pass_failure;
    if (!pass) {
      pass = std::make_unique<EntryPass>(file.get(), size, count,
                                         options.fast_inflater);
    }
    Status status;
    if (!take_from_pass(&status) && records.size() < number)
      return status.ok() ? changed_failure(number) : status;
  }
  return Status();
}

void Archive::State::keep_index() {
  if (records.size() != count) return;
  index = std::make_unique<ArchiveIndex>();
  index->identity = identity;
  index->path = absolute_path;
  encode_pac_header(count, index->header);
  index->entries = records;
  if (indexable && size >= INDEX_MINIMUM_SIZE)
    save_index(index_directory, *index);
}

bool Archive::State::bytes_ahead(uint32_t number, std::string* bytes) {
  bool sequential = number == last_read + 1 && last_read == read_before + 1;
  read_before = last_read;
  last_read = number;
  if (current.number == number && current.held) {
    bytes->swap(current.bytes);  // the caller's memory goes spare
    current.held = false;
    if (pass) pass->give_back(std::move(current.bytes));
    return true;
  }
  if (!index) return false;
  if (read_ahead && !read_ahead->covers(number)) read_ahead.reset();
  if (!read_ahead && sequential && number < count) {
    read_ahead = std::make_unique<ReadAhead>(file.get(), index.get(), number,
                                             options.fast_inflater);
  }
  return read_ahead && read_ahead->take(number, bytes);
}

EntryInfo Archive::State::info(uint32_t number,
                               const IndexEntry& record) const {
  EntryInfo info;
  info.number = number;
  const NameMapLine* line = find_name(names, number);
  info.named = line != nullptr;
  info.name =
      line ? line->path : format_entry_name(format, number, record.extension);
  info.offset = record.offset;
  info.packed = record.packed;
  info.size = record.size;
  info.adler32 = record.adler32;
  info.extension = record.extension;
  return info;
}

Status Archive::State::decode(uint32_t number, const IndexEntry& record,
                              std::string* bytes) const {
  ArchiveInput input;
  if (!start_archive_input(&input, file.get(), record.offset))
    return no_memory_failure(number);
  EntryInflater inflater;
  inflater.use_fast = options.fast_inflater;
  bool matches = false;
  EntryResult result =
      decode_record(&inflater, &input, record, bytes, &matches);
  if (matches) return Status();
  bytes->clear();
  // Whole but otherwise, or going on past its record's end.
  if (result.status.ok() || result.status.cause == CAUSE_ENDED)
    return changed_failure(number);
  result.status.entry = number;
  result.status.path = path;
  return result.status;
}

Archive::Archive(std::unique_ptr<State> state) : state_(std::move(state)) {}

Archive::~Archive() {
  MutexLock lock(&state_->mutex);
  state_->read_ahead.reset();
  state_->pass.reset();
}

Status Archive::open(const std::string& path, const OpenOptions& options,
                     std::unique_ptr<Archive>* archive,
                     NameMapError* map_error) {
  try {
    auto state = std::make_unique<State>();
    state->path = path;
    state->options = options;
    PacHeader header;
    Status status = open_pac_archive(path, &state->file, &header);
    if (!status.ok()) return status;
    state->count = header.entry_count;
    state->size = input_file_size(state->file.get());
    std::string prefix = compose_output_prefix(path, "").prefix;
    std::string stem = prefix.substr(base_name_offset(prefix));
    state->format = make_name_format(stem, state->count);
    if (!options.names.empty()) {
      NameMapError error;
      status = read_name_map(options.names, stem, &state->names, &error);
      if (status.cause == CAUSE_NAME_MAP && map_error) *map_error = error;
      if (!status.ok()) return status;
    }
    if (options.use_index) {
      state->index_directory = options.index_directory.empty()
                                   ? user_cache_directory()
                                   : options.index_directory;
    }
    // An index is only ever a help: anything that keeps it from being read
    // leaves the archive as it would be without one.
    state->indexable =
        !state->index_directory.empty() &&
        file_identity(state->file.get(), &state->identity).ok() &&
        absolute_path(path, &state->absolute_path).ok();
    auto index = std::make_unique<ArchiveIndex>();
    unsigned char bytes[PAC_HEADER_SIZE];
    encode_pac_header(state->count, bytes);
    State& s = *state;
    MutexLock lock(&s.mutex);
    if (s.indexable &&
        load_index(s.index_directory, s.file.get(), s.absolute_path, s.identity,
                   bytes, index.get())) {
      s.records = index->entries;
      s.index = std::move(index);
    } else if (s.count == 0) {
      s.keep_index();
    }
    archive->reset(new Archive(std::move(state)));
    return Status();
  } catch (const std::exception&) {
    return no_memory_failure();
  }
}

const std::string& Archive::path() const { return state_->path; }

uint32_t Archive::entry_count() const { return state_->count; }

bool Archive::indexed() const {
  MutexLock lock(&state_->mutex);
  return state_->index != nullptr;
}

Status Archive::entry(uint32_t number, EntryInfo* info) {
  State& s = *state_;
  if (number < 1 || number > s.count)
    return bad_argument("entry " + std::to_string(number));
  try {
    IndexEntry record;
    {
      MutexLock lock(&s.mutex);
      Status status = s.reach(number);
      if (!status.ok()) {
        if (status.path.empty()) status.path = s.path;
        return status;
      }
      record = s.records[number - 1];
    }
    *info = s.info(number, record);
    return Status();
  } catch (const std::exception&) {
    return no_memory_failure(number);
  }
}

Status Archive::entries(std::vector<EntryInfo>* entries) {
  entries->clear();
  if (state_->count == 0) return Status();
  EntryInfo last;
  Status status = entry(state_->count, &last);
  if (!status.ok()) return status;
  std::vector<IndexEntry> records;
  {
    MutexLock lock(&state_->mutex);
    records = state_->records;
  }
  entries->reserve(records.size());
  for (uint32_t i = 1; i <= records.size(); ++i)
    entries->push_back(state_->info(i, records[i - 1]));
  return Status();
}

Status Archive::read_entry(uint32_t number, std::string* bytes) {
  EntryInfo info;
  Status status = entry(number, &info);
  if (!status.ok()) return status;
  State& s = *state_;
  try {
    IndexEntry record;
    {
      MutexLock lock(&s.mutex);
      if (s.bytes_ahead(number, bytes)) return Status();
      record = s.records[number - 1];
    }
    status = s.decode(number, record, bytes);
    if (status.detail == CHANGED_DETAIL && !s.index_directory.empty())
      drop_index(s.index_directory, s.absolute_path);
    return status;
  } catch (const std::exception&) {
    bytes->clear();
    return no_memory_failure(number);
  }
}

// An entry read in pieces: from the bytes a pass held, or decoded by zlib
// from its record on.
struct EntryReader::State {
  uint32_t number = 0;
  std::string path;
  IndexEntry record;
  uint64_t position = 0;
  bool done = false;
  bool from_memory = false;
  std::string memory;
  FILE* file = nullptr;
  ArchiveInput input;
  z_stream zlib = {};
  bool zlib_started = false;
  ~State() {
    if (zlib_started) inflateEnd(&zlib);
  }
  Status failed;  // a read that failed fails again
  Status fail(Cause cause, const char* detail = nullptr) {
    failed = failure(cause, path);
    failed.entry = number;
    if (detail) failed.detail = detail;
    return failed;
  }
};

EntryReader::EntryReader(std::unique_ptr<State> state)
    : state_(std::move(state)) {}

EntryReader::~EntryReader() = default;

uint64_t EntryReader::size() const { return state_->record.size; }

uint64_t EntryReader::position() const { return state_->position; }

Status EntryReader::read(void* data, size_t size, size_t* got) {
  State& s = *state_;
  *got = 0;
  if (!s.failed.ok()) return s.failed;
  if (s.done || size == 0) return Status();
  if (s.from_memory) {
    *got = static_cast<size_t>(
        std::min<uint64_t>(size, s.memory.size() - s.position));
    std::memcpy(data, s.memory.data() + s.position, *got);
    s.position += *got;
    s.done = *got == 0;
    return Status();
  }
  z_stream& z = s.zlib;
  z.next_out = static_cast<Bytef*>(data);
  // zlib counts in 32 bits.
  z.avail_out = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
  // Until some bytes come out, or the stream's end.
  for (;;) {
    if (archive_input_available(s.input) == 0 &&
        !refill_archive_input(&s.input)) {
      // Past its record's end: the archive changed.
      if (!s.input.read_error) return s.fail(CAUSE_DAMAGED, CHANGED_DETAIL);
      s.fail(CAUSE_ARCHIVE_READ);
      s.failed.error = s.input.read_error;
      return s.failed;
    }
    z.next_in = s.input.buffer.get() + s.input.begin;
    z.avail_in = static_cast<uInt>(
        std::min<size_t>(archive_input_available(s.input), 1u << 30));
    uInt before = z.avail_in;
    int result = inflate(&z, Z_NO_FLUSH);
    s.input.begin += before - z.avail_in;
    size_t out = z.next_out - static_cast<Bytef*>(data);
    if (result == Z_MEM_ERROR) {
      s.failed = no_memory_failure(s.number);
      return s.failed;
    }
    if (result != Z_OK && result != Z_BUF_ERROR && result != Z_STREAM_END)
      return s.fail(CAUSE_DAMAGED, z.msg ? z.msg : "");
    // zlib checked the stream's Adler-32; the record tells where it ends.
    uint64_t reached = s.position + out;
    EntryResult whole;
    whole.size = reached;
    whole.adler32 = static_cast<uint32_t>(z.adler);
    if (reached > s.record.size ||
        (result == Z_STREAM_END &&
         !matches_record(s.record, archive_input_offset(s.input), whole))) {
      return s.fail(CAUSE_DAMAGED, CHANGED_DETAIL);
    }
    s.position = reached;
    *got = out;
    // What came out with the stream's end goes out now; the next read
    // tells the end.
    s.done = result == Z_STREAM_END;
    if (s.done || out > 0) return Status();
  }
}

Status Archive::open_entry(uint32_t number,
                           std::unique_ptr<EntryReader>* reader) {
  EntryInfo info;
  Status status = entry(number, &info);
  if (!status.ok()) return status;
  State& s = *state_;
  try {
    auto state = std::make_unique<EntryReader::State>();
    state->number = number;
    state->path = s.path;
    {
      MutexLock lock(&s.mutex);
      state->record = s.records[number - 1];
      state->from_memory = s.bytes_ahead(number, &state->memory);
    }
    if (!state->from_memory) {
      if (!start_archive_input(&state->input, s.file.get(),
                               state->record.offset)) {
        return no_memory_failure(number);
      }
      state->input.limit = state->record.offset + state->record.packed;
      int started = inflateInit(&state->zlib);
      if (started == Z_MEM_ERROR) return no_memory_failure(number);
      if (started != Z_OK) {
        return state->fail(CAUSE_INFLATER_START,
                           state->zlib.msg ? state->zlib.msg : "");
      }
      state->zlib_started = true;
    }
    reader->reset(new EntryReader(std::move(state)));
    return Status();
  } catch (const std::exception&) {
    return no_memory_failure(number);
  }
}

// Writes entry number into file, in pieces, through an EntryReader; the
// bytes' SHA-256 into sha256 when it is not null.
Status write_entry(Archive* archive, uint32_t number, EntryFile* file,
                   unsigned char* sha256) {
  std::unique_ptr<EntryReader> reader;
  Status status = archive->open_entry(number, &reader);
  if (!status.ok()) return status;
  Sha256 hash;
  if (sha256) {
    status = start_sha256(&hash);
    if (!status.ok()) return status;
  }
  std::vector<unsigned char> piece(PIECE);
  for (;;) {
    size_t got = 0;
    status = reader->read(piece.data(), piece.size(), &got);
    if (!status.ok()) return status;
    if (got == 0) break;
    add_to_entry_file(file, piece.data(), got);
    if (sha256) add_to_sha256(&hash, piece.data(), got);
  }
  return sha256 ? finish_sha256(&hash, sha256) : Status();
}

Status Archive::extract(const std::string& directory,
                        const ExtractSettings& settings,
                        ExtractSummary* summary) {
  *summary = ExtractSummary();
  try {
    Selection selection;
    std::string bad;
    if ((!settings.include.empty() &&
         !add_selection_list(&selection, true, settings.include, &bad)) ||
        (!settings.exclude.empty() &&
         !add_selection_list(&selection, false, settings.exclude, &bad))) {
      return bad_argument(bad);
    }
    OutputNames names = compose_output_prefix(state_->path, directory);
    summary->folder = names.directory;
    OutputDirectory root;
    EntryFolders folders(&root);
    Status status;
    if (!directory.empty()) {
      status = make_directories(directory);
      if (!status.ok()) status.cause = CAUSE_MAKE_OUTPUT;
    }
    if (status.ok()) status = open_output_directory(names.directory, &root);
    if (!status.ok()) return status;
    for (uint32_t number = 1; number <= state_->count; ++number) {
      EntryInfo info;
      status = entry(number, &info);
      if (!status.ok()) return status;
      if (!is_chosen(&selection, number, info.name)) continue;
      const NameMapLine* line = find_name(state_->names, number);
      const OutputDirectory* folder = &root;
      std::string name = info.name;
      for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) {
          // The map's SHA-256 does not match: the entry keeps its number.
          line = nullptr;
          folder = &root;
          name =
              format_entry_name(state_->format, number, info.extension.c_str());
          ++summary->unfit;
        }
        if (line) {
          status = folders.folder_of(line->path, &folder);
          if (!status.ok()) return status;
        }
        std::string file_name = name.substr(name.rfind('/') + 1);
        if (settings.no_clobber && name_taken(*folder, file_name)) {
          ++summary->left_alone;
          break;
        }
        EntryFile file;
        start_entry_file(&file, *folder, file_name);
        unsigned char sha256[SHA256_SIZE];
        bool check = line && line->has_sha256;
        status = write_entry(this, number, &file, check ? sha256 : nullptr);
        if (!status.ok()) return status;
        if (check && std::memcmp(sha256, line->sha256, SHA256_SIZE) != 0) {
          drop_entry_file(&file);
          continue;
        }
        status =
            finish_entry_file(&file, file_name, nullptr, !settings.no_clobber);
        if (status.cause == CAUSE_NAME_TAKEN) {
          ++summary->left_alone;
          break;
        }
        if (!status.ok()) {
          status.path = folder->path + PATH_SEPARATOR + file_name;
          return status;
        }
        ++summary->written;
        break;
      }
    }
    return Status();
  } catch (const std::exception&) {
    return no_memory_failure();
  }
}

}  // namespace qymorvint
