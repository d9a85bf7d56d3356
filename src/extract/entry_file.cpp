/*
 * Puts an entry's bytes under its name only when they differ from the file already there.
 * start_entry_file opens that file; add_to_entry_file compares each piece with it, and at the
 * first mismatch diverge copies the matched prefix into a temporary file that takes everything
 * after. adopt_entry_file instead takes bytes written elsewhere, compared only at the end.
 * finish_entry_file keeps the existing file, or backs it up and publishes the temporary one. The
 * first failure stays in EntryFile's error and stops further writing until drop_entry_file resets
 * it. EntryFolders caches opened subfolders by relative path.
 */
#include "extract/entry_file.h"

#include <cstring>

namespace qymorvint {

Status EntryFolders::folder_of(const std::string& path,
                               const OutputDirectory** folder) {
  // For "a/b/c.bin" the folder is "a/b", opened once and reused; a name with no slash goes to the
  // root.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *folder = root_;
    return Status();
  }
  std::string relative = path.substr(0, slash);
  auto found = opened_.find(relative);
  // A failed open is not cached, so the next entry in that folder tries again.
  if (found == opened_.end()) {
    auto opened = std::make_unique<OutputDirectory>();
    Status status = open_output_subdirectory(*root_, relative, opened.get());
    if (!status.ok()) return status;
    found = opened_.emplace(relative, std::move(opened)).first;
  }
  *folder = found->second.get();
  return Status();
}

namespace {

// Comparing and copying go through file->scratch in pieces of this size (1 MiB).
constexpr size_t SCRATCH_SIZE = 1 << 20;

// Keeps the first failure; false when there is one.
bool note(EntryFile* file, Status status) {
  if (!status.ok() && file->error.ok()) file->error = std::move(status);
  return file->error.ok();
}

// Stops comparing: the temporary file gets the bytes that matched so far.
bool diverge(EntryFile* file) {
  // Already diverged: the temporary file holds every byte so far.
  if (file->temp.handle >= 0) return true;
  if (!note(file, create_temp_file(*file->directory, &file->temp)))
    return false;
  for (uint64_t copied = 0; file->existing >= 0 && copied < file->size;) {
    size_t piece = file->size - copied < SCRATCH_SIZE
                       ? static_cast<size_t>(file->size - copied)
                       : SCRATCH_SIZE;
    if (!note(file, read_existing_file(file->existing, copied,
                                       file->scratch.data(), piece)) ||
        !note(file,
              write_temp_file(&file->temp, file->scratch.data(), piece))) {
      return false;
    }
    copied += piece;
  }
  // With existing set to -1, later calls skip comparing and write straight to the temporary file.
  close_existing_file(file->existing);
  file->existing = -1;
  return true;
}

}  // namespace

EntryFile::~EntryFile() { close_existing_file(existing); }

void start_entry_file(EntryFile* file, const OutputDirectory& directory,
                      const std::string& name) {
  drop_entry_file(file);
  file->directory = &directory;
  file->name = name;
  // A folder this run made holds no earlier run's files to compare with.
  file->existing = directory.created ? -1
                                     : open_existing_file(directory, name,
                                                          &file->existing_size);
  file->had_existing = file->existing >= 0;
  // Scratch is sized only when there is something to compare with, and kept across entries.
  if (file->existing >= 0 && file->scratch.empty())
    file->scratch.resize(SCRATCH_SIZE);
}

void add_to_entry_file(EntryFile* file, const unsigned char* data,
                       size_t size) {
  if (!file->error.ok()) return;
  // A piece reaching past the existing file's end, a failed read or a mismatch stops comparing.
  // Example: existing 1.5 MiB, 2 MiB arriving at size 0: the first 1 MiB matches and size becomes
  // 1 MiB; the next piece would end at 2 MiB, so diverge copies the matched 1 MiB and the
  // remaining 1 MiB is written.
  while (file->existing >= 0 && size > 0) {
    size_t piece = size < SCRATCH_SIZE ? size : SCRATCH_SIZE;
    if (file->size + piece > file->existing_size ||
        !read_existing_file(file->existing, file->size, file->scratch.data(),
                            piece)
             .ok() ||
        std::memcmp(file->scratch.data(), data, piece) != 0) {
      break;
    }
    file->size += piece;
    data += piece;
    size -= piece;
  }
  if (size == 0) return;
  if (!diverge(file) || !note(file, write_temp_file(&file->temp, data, size))) {
    return;
  }
  // size counts the entry's bytes, matched or written alike.
  file->size += size;
}

void adopt_entry_file(EntryFile* file, std::unique_ptr<TempFile> written,
                      uint64_t size) {
  file->adopted = std::move(written);
  file->size = size;
}

namespace {

// True when the adopted file holds the same bytes as the existing one.
bool adopted_matches(EntryFile* file) {
  // Called only while existing is open, so scratch was sized by start_entry_file.
  if (file->existing_size != file->size) return false;
  std::vector<unsigned char> adopted(SCRATCH_SIZE);
  for (uint64_t offset = 0; offset < file->size;) {
    size_t piece = file->size - offset < SCRATCH_SIZE
                       ? static_cast<size_t>(file->size - offset)
                       : SCRATCH_SIZE;
    if (!read_temp_file(file->adopted.get(), offset, adopted.data(), piece)
             .ok() ||
        !read_existing_file(file->existing, offset, file->scratch.data(), piece)
             .ok() ||
        std::memcmp(adopted.data(), file->scratch.data(), piece) != 0) {
      return false;
    }
    offset += piece;
  }
  return true;
}

}  // namespace

namespace {

// Moves the file under name out of the way under its backup name.
Status keep_backup(const EntryFile& file, const std::string& name,
                   BackupPlan* backup) {
  const OutputDirectory& directory = *file.directory;
  // Listed once per plan; each backup name made is appended, so the next backup sees it as taken.
  if (!backup->listed) {
    Status listed = list_directory(directory.path, &backup->names);
    if (!listed.ok()) return listed;
    backup->listed = true;
  }
  std::string kept =
      backup_name(backup->control, name, backup->names, backup->simple_suffix);
  // With no backup name, nothing is moved and the publish below replaces the file.
  if (kept.empty()) return Status();
  Status moved = rename_in_directory(directory, name, kept);
  if (moved.ok()) backup->names.push_back(kept);
  return moved;
}

// Publishes the bytes in temp under name, after the backup of what is
// there when it is to be kept.
Status replace(EntryFile* file, TempFile* temp, const std::string& name,
               BackupPlan* backup, bool replace_taken) {
  // Only the file that was under the entry's own name is backed up; under another name, such as
  // ".damaged", nothing is.
  if (backup && file->had_existing && name == file->name) {
    Status kept = keep_backup(*file, name, backup);
    if (!kept.ok()) {
      kept.cause = CAUSE_BACKUP;
      return kept;
    }
  }
  Status published = publish_temp_file(temp, name, replace_taken);
  // CAUSE_NAME_TAKEN is passed on unchanged so the caller can tell a taken name from a failed
  // write.
  if (!published.ok() && published.cause != CAUSE_NAME_TAKEN)
    published.cause = CAUSE_WRITE_ENTRY;
  return published;
}

}  // namespace

Status finish_entry_file(EntryFile* file, const std::string& name,
                         BackupPlan* backup, bool replace_taken) {
  if (!file->error.ok()) {
    file->error.cause = CAUSE_WRITE_ENTRY;
    return file->error;
  }
  if (file->adopted) {
    // Adopted bytes were never compared as they came, so they are compared now in full; when
    // equal, the existing file stays and the temporary one is dropped.
    bool kept =
        file->existing >= 0 && name == file->name && adopted_matches(file);
    close_existing_file(file->existing);
    file->existing = -1;
    Status published =
        kept ? Status()
             : replace(file, file->adopted.get(), name, backup, replace_taken);
    file->adopted.reset();
    return published;
  }
  // Every byte so far matched, otherwise comparing would have stopped; equal sizes then mean the
  // file already is the entry. Existing 10 bytes and an entry equal to its first 8 differ in size,
  // so they are written.
  if (file->existing >= 0 && name == file->name &&
      file->size == file->existing_size) {
    close_existing_file(file->existing);
    file->existing = -1;
    return Status();
  }
  // Also creates an empty temporary file for an entry with no bytes.
  if (!diverge(file)) {
    file->error.cause = CAUSE_WRITE_ENTRY;
    return file->error;
  }
  return replace(file, &file->temp, name, backup, replace_taken);
}

void drop_entry_file(EntryFile* file) {
  // directory, name and scratch stay; start_entry_file sets the first two.
  discard_temp_file(&file->temp);
  file->adopted.reset();
  close_existing_file(file->existing);
  file->existing = -1;
  file->had_existing = false;
  file->existing_size = 0;
  file->size = 0;
  file->error = Status();
}

}  // namespace qymorvint
