// The Python module qymorvint: libqymorvint's Archive, EntryReader and pack
// for Python scripts.
//
// Every call that decodes or does I/O runs with the GIL released, so that
// threads reading different entries of one archive run side by side; the
// bytes are handed to Python with the GIL held, after the decode. A failure
// comes out as a Python exception (qymorvint.Error and its subclasses,
// OSError, MemoryError, ValueError), never as a C++ one.
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qymorvint/qymorvint.h"

namespace py = pybind11;
namespace q = qymorvint;

namespace {

// The classes defined in Python at import (kept for the life of the
// process: the module is never unloaded).
struct PythonClasses {
  py::handle error, format_error, damaged_entry_error, name_map_error;
  py::handle entry_file, pack_result;
};
PythonClasses classes;

// ---------------------------------------------------------------------
// Paths and text

// A path argument (str, bytes or os.PathLike) as the file system's bytes,
// which is what the library takes: os.fsencode's bytes, so any name the
// system can hold goes through.
std::string path_bytes(py::handle path) {
  PyObject* bytes = nullptr;
  if (!PyUnicode_FSConverter(path.ptr(), &bytes)) throw py::error_already_set();
  py::object owner = py::reinterpret_steal<py::object>(bytes);
  return std::string(PyBytes_AS_STRING(bytes), PyBytes_GET_SIZE(bytes));
}

std::string optional_path_bytes(py::handle path) {
  return path.is_none() ? std::string() : path_bytes(path);
}

// Bytes from the library (paths, names) as str, as os.fsdecode gives them:
// bytes that are not UTF-8 survive as surrogates and encode back the same.
py::str fs_text(const std::string& bytes) {
  PyObject* text = PyUnicode_DecodeFSDefaultAndSize(
      bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}


// ---------------------------------------------------------------------
// Failures

// The short stable word for each reason a name map is refused, in the
// order of NameMapReason.
const char* const name_map_reason_words[] = {
    "malformed",       "number-range",     "bad-sha256",      "not-utf8",
    "control",         "backslash",        "drive",           "colon",
    "absolute",        "empty-component",  "dot-component",   "reserved",
    "trailing-dot",    "entry-name",       "duplicate-number", "duplicate-path",
    "folder-conflict",
};
// What each reason means, for the message.
const char* const name_map_reason_texts[] = {
    "not a number, a tab and a path",
    "the number is not 1 to 4294967295",
    "the SHA-256 is not 64 hex digits",
    "the path is not valid UTF-8",
    "the path holds a control character",
    "the path holds a backslash",
    "the path begins with a drive",
    "the path holds a colon",
    "the path is absolute",
    "the path has an empty component",
    "the path has a '.' or '..' component",
    "the name is kept by Windows for a device",
    "the name ends in a dot or a blank",
    "the path is the name of an entry's file",
    "the number is on an earlier line too",
    "the path is on an earlier line too",
    "the path is a folder of another, or has one as a folder",
};
constexpr size_t name_map_reason_count =
    sizeof(name_map_reason_words) / sizeof(name_map_reason_words[0]);
static_assert(sizeof(name_map_reason_texts) / sizeof(name_map_reason_texts[0]) ==
              name_map_reason_count);
static_assert(q::NAME_MAP_FOLDER_CONFLICT + 1 == name_map_reason_count,
              "a word and a text for every NameMapReason");

[[noreturn]] void raise_object(py::object exception) {
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())),
                  exception.ptr());
  throw py::error_already_set();
}

// OSError(errno, strerror, filename): Python picks the subclass from the
// number (FileNotFoundError for ENOENT, ...).
[[noreturn]] void raise_os_error(int error, const std::string& path) {
  py::object strerror = py::module_::import("os").attr("strerror")(error);
  py::object os_error = py::reinterpret_borrow<py::object>(PyExc_OSError);
  if (path.empty()) raise_object(os_error(error, strerror));
  raise_object(os_error(error, strerror, fs_text(path)));
}

// Raises the Python exception for a failed call. archive_path stands in
// for the status's path where it has none (an entry's damage); map_error
// is the name map's refusal for CAUSE_NAME_MAP.
[[noreturn]] void raise_failure(const q::Status& status,
                                const std::string& archive_path,
                                const q::NameMapError* map_error = nullptr) {
  const std::string& path = status.path.empty() ? archive_path : status.path;
  py::str shown = fs_text(path);
  // A failure of the system with no error number still gets one that says
  // what kind of failure it was.
  auto errno_or = [&](int fallback) { return status.error != 0 ? status.error : fallback; };
  switch (status.cause) {
    case q::CAUSE_NONE:
      break;
    case q::CAUSE_OPEN:
    case q::CAUSE_ARCHIVE_READ:
    case q::CAUSE_READ:
    case q::CAUSE_WRITE:
    case q::CAUSE_WRITE_ENTRY:
    case q::CAUSE_MAKE_DIRECTORY:
    case q::CAUSE_MAKE_OUTPUT:
    case q::CAUSE_BACKUP:
      raise_os_error(errno_or(EIO), path);
    case q::CAUSE_NOT_A_DIRECTORY:
      raise_os_error(ENOTDIR, path);
    case q::CAUSE_NAME_TAKEN:
      raise_os_error(EEXIST, path);
    case q::CAUSE_NOT_SUPPORTED:
      raise_object(classes.format_error(
          py::str("{} is not a PAC archive").format(shown), shown));
    case q::CAUSE_WRONG_VERSION:
      raise_object(classes.format_error(
          py::str("{} is a PAC archive of another version than 3").format(shown),
          shown));
    case q::CAUSE_DAMAGED: {
      // zlib's words as they are; zlib gives none for some faults.
      py::str reason = status.detail.empty() ? py::str("the data are damaged")
                                             : fs_text(status.detail);
      raise_object(classes.damaged_entry_error(
          py::str("entry {} of {} is damaged: {}").format(status.entry, shown, reason),
          status.entry, reason, shown));
    }
    case q::CAUSE_ENDED: {
      py::str reason("the archive ends inside the entry");
      raise_object(classes.damaged_entry_error(
          py::str("entry {} of {} is cut off: {}").format(status.entry, shown, reason),
          status.entry, reason, shown));
    }
    case q::CAUSE_NO_MEMORY:
      if (status.entry != 0) {
        PyErr_Format(PyExc_MemoryError, "memory ran out at entry %u",
                     static_cast<unsigned>(status.entry));
      } else {
        PyErr_NoMemory();
      }
      throw py::error_already_set();
    case q::CAUSE_BAD_ARGUMENT:
      raise_object(py::reinterpret_borrow<py::object>(PyExc_ValueError)(
          py::str("invalid argument: {}").format(fs_text(status.detail))));
    case q::CAUSE_INPUT_IS_OUTPUT:
      raise_object(py::reinterpret_borrow<py::object>(PyExc_ValueError)(
          py::str("{} is also one of the inputs").format(shown)));
    case q::CAUSE_NAME_MAP: {
      q::NameMapError refusal = map_error != nullptr ? *map_error : q::NameMapError();
      size_t reason = static_cast<size_t>(refusal.reason);
      if (reason >= name_map_reason_count) reason = q::NAME_MAP_MALFORMED;
      py::str message = py::str("{}, line {}: {}").format(
          shown, refusal.line, name_map_reason_texts[reason]);
      if (!refusal.text.empty())
        message = py::str("{} ({!r})").format(message, fs_text(refusal.text));
      if (refusal.other_line != 0)
        message = py::str("{}, as on line {}").format(message, refusal.other_line);
      raise_object(classes.name_map_error(message, shown, refusal.line,
                                          refusal.other_line,
                                          name_map_reason_words[reason]));
    }
    case q::CAUSE_NO_ENTRIES:
      raise_object(classes.error(py::str("{} holds no entry files").format(shown)));
    case q::CAUSE_MISSING_ENTRY:
      raise_object(classes.error(
          py::str("{} has no file for entry {}").format(shown, status.entry)));
    case q::CAUSE_DUPLICATE_ENTRY:
      raise_object(classes.error(
          py::str("{} has two files for entry {}").format(shown, status.entry)));
    case q::CAUSE_INFLATER_START:
    case q::CAUSE_INFLATER_RESET:
      raise_object(classes.error(
          py::str("zlib could not be set up: {}").format(fs_text(status.detail))));
    case q::CAUSE_NO_ARCHIVES:
      raise_object(classes.error(py::str("{} holds no PAC archive").format(shown)));
    case q::CAUSE_STOPPED:
      break;
  }
  raise_object(classes.error(
      py::str("the work on {} failed (cause {})").format(shown, static_cast<int>(status.cause))));
}

// ---------------------------------------------------------------------
// Letting go of the library's objects

// Whether the GIL may be let go while an object is destroyed: held, and not
// at the interpreter's end, when no other thread may take it.
bool may_release_gil() {
#if PY_VERSION_HEX >= 0x030D0000
  return PyGILState_Check() && !Py_IsFinalizing();
#else
  return PyGILState_Check() && !_Py_IsFinalizing();
#endif
}

// Destroying an archive or a reader may wait for its decoding threads to
// stop: done without the GIL, so other Python threads go on meanwhile.
template <class Pointer>
void drop(Pointer& pointer) {
  if (!pointer) return;
  if (may_release_gil()) {
    py::gil_scoped_release release;
    pointer.reset();
  } else {
    pointer.reset();
  }
}

// ---------------------------------------------------------------------
// The archive

// An opened archive, shared by the Python Archive and the entries and
// iterators made from it. close() lets go of the library's Archive; calls
// under way keep their own reference to it, so it is destroyed when the last
// of them ends.
struct Opened {
  std::shared_ptr<q::Archive> archive;  // null once closed
  std::string path;                     // as the library keeps it
  uint32_t count = 0;

  ~Opened() { drop(archive); }

  // The archive for a call; ValueError once it is closed, as for a file.
  std::shared_ptr<q::Archive> use() const {
    if (!archive) throw py::value_error("the archive is closed");
    return archive;
  }
};

// Runs call(archive) without the GIL and lets go of this call's reference
// there too.
template <class Call>
q::Status without_gil(std::shared_ptr<q::Archive> archive, Call call) {
  py::gil_scoped_release release;
  q::Status status = call(*archive);
  archive.reset();
  return status;
}

struct PyEntry {
  std::shared_ptr<Opened> opened;
  q::EntryInfo info;
};

PyEntry fetch_entry(const std::shared_ptr<Opened>& opened, uint32_t number) {
  PyEntry entry{opened, q::EntryInfo()};
  q::Status status = without_gil(opened->use(), [&](q::Archive& archive) {
    return archive.entry(number, &entry.info);
  });
  if (!status.ok()) raise_failure(status, opened->path);
  return entry;
}

struct PyArchive {
  std::shared_ptr<Opened> opened;

  void close() {
    std::shared_ptr<q::Archive> archive = std::move(opened->archive);
    drop(archive);
  }
};

PyArchive open_archive(py::handle path, py::handle names, bool index,
                       py::handle index_directory) {
  std::string archive_path = path_bytes(path);
  q::OpenOptions options;
  options.names = optional_path_bytes(names);
  options.use_index = index;
  options.index_directory = optional_path_bytes(index_directory);
  std::unique_ptr<q::Archive> archive;
  q::NameMapError map_error;
  q::Status status;
  {
    py::gil_scoped_release release;
    status = q::Archive::open(archive_path, options, &archive, &map_error);
  }
  if (!status.ok()) raise_failure(status, archive_path, &map_error);
  auto opened = std::make_shared<Opened>();
  opened->path = archive->path();
  opened->count = archive->entry_count();
  opened->archive = std::move(archive);
  return PyArchive{std::move(opened)};
}

// Iterates over the entries in number order, asking the library for each
// at its turn: without an index the library decodes ahead on its own
// threads while the script works on the entry it has.
struct EntryIterator {
  std::shared_ptr<Opened> opened;
  uint32_t next = 1;

  PyEntry advance() {
    if (next == 0 || next > opened->count) throw py::stop_iteration();
    PyEntry entry = fetch_entry(opened, next);
    ++next;  // wraps to 0 after the last possible number
    return entry;
  }
};

uint32_t entry_number(const Opened& opened, py::handle number) {
  PyObject* index = PyNumber_Index(number.ptr());
  if (index == nullptr) throw py::error_already_set();
  py::object owner = py::reinterpret_steal<py::object>(index);
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(index, &overflow);
  if (overflow == 0 && value == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow != 0 || value < 1 || value > static_cast<long long>(opened.count)) {
    if (opened.count == 0)
      throw py::index_error(py::str("{} has no entries").format(fs_text(opened.path)));
    throw py::index_error(py::str("entry numbers of {} are 1 to {}")
                              .format(fs_text(opened.path), opened.count));
  }
  return static_cast<uint32_t>(value);
}

// ---------------------------------------------------------------------
// An entry read in pieces

// The library's EntryReader behind EntryFile. Its calls are serialised by
// a mutex, taken without the GIL, so two threads sharing one file object
// take turns instead of racing, and close() waits for a read under way.
struct PyReader {
  std::mutex mutex;
  std::unique_ptr<q::EntryReader> reader;  // null once closed
  std::shared_ptr<q::Archive> archive;     // alive while the reader is
  std::string archive_path;
  uint64_t size = 0;
  uint64_t position = 0;
  bool ended = false;  // the library said the entry ends, checked whole

  ~PyReader() {
    drop(reader);
    drop(archive);
  }

  struct Filled {
    q::Status status;
    size_t count = 0;
    bool open = true;
    bool ended = false;
  };

  // Decodes into data[0, capacity) until it is full or the entry ends,
  // without the GIL (which the caller holds), under the mutex.
  Filled fill(char* data, size_t capacity) {
    Filled filled;
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mutex);
    filled.open = reader != nullptr;
    while (filled.open && filled.count < capacity && !ended) {
      size_t got = 0;
      filled.status = reader->read(data + filled.count, capacity - filled.count, &got);
      if (!filled.status.ok()) break;
      if (got == 0) ended = true;
      filled.count += got;
      position += got;
    }
    filled.ended = ended;
    return filled;
  }

  // Raises for a closed reader or a failed read.
  void check(const Filled& filled) const {
    if (!filled.open) throw py::value_error("I/O operation on closed file.");
    if (!filled.status.ok()) raise_failure(filled.status, archive_path);
  }

  // Up to limit bytes in a new bytes object, fewer only at the entry's end.
  // It is made one byte longer than what is left, so that a read that takes
  // the rest also meets the end and its check at once; it grows should the
  // entry hold more than its size says.
  py::bytes read(uint64_t limit) {
    uint64_t left = size - std::min(size, tell());
    size_t capacity = static_cast<size_t>(std::min<uint64_t>(
        {limit, left + 1, static_cast<uint64_t>(PY_SSIZE_T_MAX)}));
    py::object bytes = py::reinterpret_steal<py::object>(
        PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(capacity)));
    if (!bytes) throw py::error_already_set();
    size_t total = 0;
    for (;;) {
      // Nobody else holds the new bytes object yet: it may be written
      // without the GIL.
      Filled filled = fill(PyBytes_AS_STRING(bytes.ptr()) + total, capacity - total);
      check(filled);
      total += filled.count;
      if (total < capacity || filled.ended || total >= limit) break;
      size_t larger = static_cast<size_t>(std::min<uint64_t>(
          {limit, uint64_t(capacity) * 2, static_cast<uint64_t>(PY_SSIZE_T_MAX)}));
      if (larger == capacity) break;
      resize(&bytes, larger);
      capacity = larger;
    }
    if (total != capacity) resize(&bytes, total);
    return py::reinterpret_steal<py::bytes>(bytes.release());
  }

  static void resize(py::object* bytes, size_t size) {
    PyObject* raw = bytes->release().ptr();
    if (_PyBytes_Resize(&raw, static_cast<Py_ssize_t>(size)) != 0)
      throw py::error_already_set();  // raw was freed
    *bytes = py::reinterpret_steal<py::object>(raw);
  }

  // Decodes straight into the caller's writable buffer, filling it unless
  // the entry ends first.
  size_t readinto(py::handle buffer) {
    Py_buffer view;
    if (PyObject_GetBuffer(buffer.ptr(), &view, PyBUF_WRITABLE) != 0)
      throw py::error_already_set();
    std::unique_ptr<Py_buffer, void (*)(Py_buffer*)> release_view(&view, PyBuffer_Release);
    Filled filled = fill(static_cast<char*>(view.buf), static_cast<size_t>(view.len));
    check(filled);
    return filled.count;
  }

  uint64_t tell() {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mutex);
    return position;
  }

  // Lets go of the decoder (and of the archive, should this be its last
  // user), after a read under way in another thread.
  void close() {
    py::gil_scoped_release release;
    std::unique_ptr<q::EntryReader> closing;
    std::shared_ptr<q::Archive> archive_reference;
    std::lock_guard<std::mutex> lock(mutex);
    closing = std::move(reader);
    archive_reference = std::move(archive);
  }
};

py::object open_entry(const PyEntry& entry) {
  std::shared_ptr<q::Archive> archive = entry.opened->use();
  auto reader = std::make_shared<PyReader>();
  reader->archive = archive;
  reader->archive_path = entry.opened->path;
  q::Status status = without_gil(archive, [&](q::Archive& opened) {
    return opened.open_entry(entry.info.number, &reader->reader);
  });
  if (!status.ok()) raise_failure(status, entry.opened->path);
  reader->size = reader->reader->size();
  return classes.entry_file(reader, fs_text(entry.info.name));
}

// ---------------------------------------------------------------------
// Packing

py::object pack(py::handle output, py::handle inputs, py::handle base, int level,
                py::handle names, bool index, py::handle index_directory) {
  std::string output_path = path_bytes(output);
  std::vector<std::string> input_paths;
  // One path (str, bytes or os.PathLike) is a folder or a single file; any
  // other iterable holds the files in order.
  if (PyUnicode_Check(inputs.ptr()) || PyBytes_Check(inputs.ptr()) ||
      py::hasattr(inputs, "__fspath__")) {
    input_paths.push_back(path_bytes(inputs));
  } else {
    for (py::handle input : py::iter(inputs)) input_paths.push_back(path_bytes(input));
  }
  if (input_paths.empty()) throw py::value_error("nothing to pack: no input was given");
  if (level < -1 || level > 9) throw py::value_error("level must be -1 (zlib's default) or 0 to 9");
  q::PackSettings settings;
  settings.base = optional_path_bytes(base);
  settings.level = level;
  settings.names = optional_path_bytes(names);
  settings.use_index = index;
  settings.index_directory = optional_path_bytes(index_directory);
  q::PackSummary summary;
  q::NameMapError map_error;
  q::Status status;
  {
    py::gil_scoped_release release;
    status = q::pack(output_path, input_paths, settings, &summary, &map_error);
  }
  if (!status.ok()) raise_failure(status, output_path, &map_error);
  return classes.pack_result(summary.entries, summary.kept);
}

// ---------------------------------------------------------------------
// What is written in Python: the exceptions, EntryFile (an io.RawIOBase, so
// that io.BufferedReader, shutil.copyfileobj and the like take it) and
// PackResult.
const char* const python_part = R"PY(
import collections as _collections
import io as _io


class Error(Exception):
    """Base of the errors about an archive's contents.

    Failures of the system come as OSError (FileNotFoundError, ...), memory
    running out as MemoryError, and bad arguments as ValueError.
    """


class FormatError(Error):
    """The file is no PAC archive, or one of a version other than 3.

    Attributes: filename, the file's path.
    """

    def __init__(self, message, filename=None):
        """The message, and the file's path."""
        super().__init__(message)
        self.filename = filename

    def __reduce__(self):
        return (type(self), (self.args[0], self.filename))


class DamagedEntryError(Error):
    """An entry's data are damaged, or the archive ends inside it.

    The entries before it read as usual. Attributes: number, the entry's
    number (from 1); reason, zlib's words for the damage, or "the archive
    ends inside the entry"; filename, the archive's path.
    """

    def __init__(self, message, number=0, reason="", filename=None):
        """The message, the entry's number, the reason and the archive's path."""
        super().__init__(message)
        self.number = number
        self.reason = reason
        self.filename = filename

    def __reduce__(self):
        return (type(self), (self.args[0], self.number, self.reason, self.filename))


class NameMapError(Error):
    """A name map is refused; nothing was read or written with it.

    Attributes: filename, the map's path; line, the line at fault (from 1);
    other_line, the earlier line it conflicts with, or 0; reason, a short
    word that does not change between versions: "malformed",
    "number-range", "bad-sha256", "not-utf8", "control", "backslash",
    "drive", "colon", "absolute", "empty-component", "dot-component",
    "reserved", "trailing-dot", "entry-name", "duplicate-number",
    "duplicate-path" or "folder-conflict".
    """

    def __init__(self, message, filename=None, line=0, other_line=0, reason=""):
        """The message, the map's path, the lines and the reason."""
        super().__init__(message)
        self.filename = filename
        self.line = line
        self.other_line = other_line
        self.reason = reason

    def __reduce__(self):
        return (type(self), (self.args[0], self.filename, self.line,
                             self.other_line, self.reason))


class EntryFile(_io.RawIOBase):
    """One entry as a binary file open for reading, made by Entry.open().

    read(), readinto() and readall() decode the entry in pieces, in bounded
    memory however large it is; the entry's length and Adler-32 are checked
    when its end is read, and damage raises DamagedEntryError at the read
    that meets it. Not seekable. io.BufferedReader and shutil.copyfileobj
    take it. It stays readable after its archive is closed.
    """

    def __init__(self, reader, name):
        """The entry's decoder (from Entry.open()) and its name."""
        super().__init__()
        self._reader = reader
        self.name = name

    def _check_open(self):
        """ValueError once closed, as for any file."""
        if self.closed:
            raise ValueError("I/O operation on closed file.")

    @property
    def size(self):
        """The entry's size in bytes."""
        return self._reader.size

    def readable(self):
        """True: the entry can be read."""
        self._check_open()
        return True

    def seekable(self):
        """False: the entry is decoded from its start, in order."""
        self._check_open()
        return False

    def tell(self):
        """The bytes read so far."""
        self._check_open()
        return self._reader.tell()

    def read(self, size=-1):
        """Up to size bytes, fewer only at the entry's end (b"" there); all
        that is left when size is negative or None."""
        self._check_open()
        if size is None or size < 0:
            return self._reader.readall()
        return self._reader.read(size)

    def readall(self):
        """All the bytes left, up to the entry's end."""
        self._check_open()
        return self._reader.readall()

    def readinto(self, buffer):
        """Decodes the next bytes straight into the writable buffer, filling
        it unless the entry ends first; the count written, 0 at the end."""
        self._check_open()
        return self._reader.readinto(buffer)

    def close(self):
        """Lets go of the decoder; later reads raise ValueError."""
        if not self.closed:
            self._reader.close()
        super().close()

    def __repr__(self):
        state = " closed" if self.closed else ""
        return f"<qymorvint.EntryFile {self.name!r}{state}>"


class PackResult(_collections.namedtuple("PackResult", "entries kept")):
    """What pack() wrote: entries, the archive's count of entries, and
    kept, those of them taken as the base archive holds them, not
    compressed anew."""

    __slots__ = ()


PackResult.entries.__doc__ = "The new archive's count of entries."
PackResult.kept.__doc__ = "Entries taken as the base archive holds them."


__all__ = ["Archive", "DamagedEntryError", "Entry", "EntryFile", "Error",
           "FormatError", "NameMapError", "PackResult", "open", "pack"]
)PY";

}  // namespace

PYBIND11_MODULE(qymorvint, module) {
  // Each docstring begins with the call as a script writes it, instead of
  // pybind11's, which would show its own types (handle) for the paths.
  py::options options;
  options.disable_function_signatures();

  module.doc() =
      "Reading, extracting and packing PAC archives of format version 3.\n\n"
      "    with qymorvint.open(\"data.pac\") as pac:\n"
      "        for entry in pac:\n"
      "            print(entry.number, entry.name, entry.size)\n"
      "        data = pac[3].read()\n"
      "        pac.extract(\"out\", include=\"*.png\")\n"
      "    qymorvint.pack(\"new.pac\", \"#data.pac#\", base=\"data.pac\")\n\n"
      "Entries are numbered from 1. Calls that decode or do I/O let other\n"
      "Python threads run meanwhile; an Archive may be read from several\n"
      "threads at once. Paths are str, bytes or os.PathLike.";
  module.attr("__version__") = q::library_version();

  py::exec(python_part, module.attr("__dict__"));
  for (auto [slot, name] : {std::pair{&classes.error, "Error"},
                            std::pair{&classes.format_error, "FormatError"},
                            std::pair{&classes.damaged_entry_error, "DamagedEntryError"},
                            std::pair{&classes.name_map_error, "NameMapError"},
                            std::pair{&classes.entry_file, "EntryFile"},
                            std::pair{&classes.pack_result, "PackResult"}}) {
    *slot = module.attr(name).cast<py::object>().release();
  }

  py::class_<PyReader, std::shared_ptr<PyReader>>(
      module, "_EntryReader", "The decoder behind an EntryFile (internal: use EntryFile).")
      .def("read", &PyReader::read, py::arg("size"),
           "read(size) -> bytes\n\nUp to size bytes, fewer only at the entry's end.")
      .def("readall", [](PyReader& self) { return self.read(UINT64_MAX); },
           "readall() -> bytes\n\nAll the bytes left.")
      .def("readinto", &PyReader::readinto, py::arg("buffer"),
           "readinto(buffer) -> int\n\nDecodes into a writable buffer; the count written.")
      .def("tell", &PyReader::tell, "tell() -> int\n\nThe bytes read so far.")
      .def("close", &PyReader::close, "close() -> None\n\nLets go of the decoder.")
      .def_property_readonly("size", [](const PyReader& self) { return self.size; },
                             "The entry's size in bytes.");

  py::class_<PyEntry>(module, "Entry",
                      "One entry of an archive: where it lies, what it holds, and\n"
                      "its bytes through read() or open(). Made by iterating over an\n"
                      "Archive, by archive[number] and by Archive.entries().")
      .def_property_readonly("number", [](const PyEntry& e) { return e.info.number; },
                             "The entry's number, from 1.")
      .def_property_readonly("name", [](const PyEntry& e) { return fs_text(e.info.name); },
                             "Its path in the name map, else the name extraction gives\n"
                             "its file: \"data07.ogg\" for entry 7 of data.pac.")
      .def_property_readonly("named", [](const PyEntry& e) { return e.info.named; },
                             "Whether the name comes from the name map.")
      .def_property_readonly("size", [](const PyEntry& e) { return e.info.size; },
                             "The bytes it decodes to.")
      .def_property_readonly("packed", [](const PyEntry& e) { return e.info.packed; },
                             "The bytes of its zlib stream in the archive.")
      .def_property_readonly("offset", [](const PyEntry& e) { return e.info.offset; },
                             "Where its zlib stream begins in the archive.")
      .def_property_readonly("adler32", [](const PyEntry& e) { return e.info.adler32; },
                             "zlib's Adler-32 of its bytes, as zlib.adler32 gives it.")
      .def_property_readonly("extension",
                             [](const PyEntry& e) { return fs_text(e.info.extension); },
                             "The kind its first bytes tell: \"bmp\", \"png\", \"ogg\",\n"
                             "\"wav\" or \"dat\".")
      .def(
          "read",
          [](const PyEntry& self) {
            // One string per thread to decode into, used again from entry
            // to entry, so that reading the entries in order allocates
            // nothing but the bytes objects; one left large by a large
            // entry is let go.
            thread_local std::string bytes;
            q::Status status = without_gil(self.opened->use(), [&](q::Archive& archive) {
              return archive.read_entry(self.info.number, &bytes);
            });
            if (!status.ok()) raise_failure(status, self.opened->path);
            py::bytes result(bytes);
            if (bytes.capacity() > (8 << 20)) std::string().swap(bytes);
            return result;
          },
          "read() -> bytes\n\n"
          "The entry's bytes, whole and checked against its length and\n"
          "Adler-32. DamagedEntryError when they are damaged; ValueError once\n"
          "the archive is closed.")
      .def("open", &open_entry,
           "open() -> EntryFile\n\n"
           "The entry as a binary file that decodes it in pieces, for entries\n"
           "too large to hold in memory:\n\n"
           "    with pac[42].open() as f:\n"
           "        shutil.copyfileobj(f, out)")
      .def(
          "__repr__",
          [](const PyEntry& self) {
            return py::str("<qymorvint.Entry {} {!r}, {} bytes>")
                .format(self.info.number, fs_text(self.info.name), self.info.size);
          },
          "__repr__() -> str\n\nThe number, name and size.");

  py::class_<EntryIterator>(module, "_EntryIterator",
                            "The entries of an archive in number order (internal).")
      .def("__iter__", [](py::object self) { return self; },
           "__iter__() -> _EntryIterator\n\nItself.")
      .def("__next__", &EntryIterator::advance,
           "__next__() -> Entry\n\nThe next entry; DamagedEntryError at a damaged one.");

  py::class_<PyArchive>(module, "Archive",
                        "A PAC archive open for reading (made by qymorvint.open()).\n\n"
                        "len() is the header's count of entries; iterating gives the\n"
                        "entries in number order, archive[n] entry n (1 to len());\n"
                        "a context manager that closes it. Safe to share between\n"
                        "threads: reads of different entries run side by side.")
      .def(py::init(&open_archive), py::arg("path"), py::arg("names") = py::none(),
           py::arg("index") = true, py::arg("index_directory") = py::none(),
           "Archive(path, names=None, index=True, index_directory=None)\n\n"
           "Opens an archive as qymorvint.open() does.")
      .def_property_readonly("path",
                             [](const PyArchive& self) { return fs_text(self.opened->path); },
                             "The archive's path, as given (str).")
      .def_property_readonly("closed",
                             [](const PyArchive& self) { return !self.opened->archive; },
                             "Whether close() was called.")
      .def_property_readonly(
          "indexed",
          [](const PyArchive& self) {
            std::shared_ptr<q::Archive> archive = self.opened->use();
            py::gil_scoped_release release;
            bool indexed = archive->indexed();
            archive.reset();
            return indexed;
          },
          "Whether every entry's place is known, from the index or from a\n"
          "pass over the whole archive: then archive[n] needs no decoding of\n"
          "the entries before n.")
      .def(
          "__len__",
          [](const PyArchive& self) {
            self.opened->use();
            return self.opened->count;
          },
          "__len__() -> int\n\nThe header's count of entries.")
      .def(
          "__iter__",
          [](const PyArchive& self) {
            self.opened->use();
            return EntryIterator{self.opened, 1};
          },
          "__iter__() -> Iterator[Entry]\n\n"
          "The entries from 1 on, each asked for at its turn: without an index\n"
          "they are decoded in order on other threads, ahead of the script.\n"
          "DamagedEntryError at a damaged one.")
      .def(
          "__getitem__",
          [](const PyArchive& self, py::handle number) {
            self.opened->use();
            return fetch_entry(self.opened, entry_number(*self.opened, number));
          },
          py::arg("number"),
          "__getitem__(number) -> Entry\n\n"
          "Entry number, from 1 to len(archive); IndexError otherwise.")
      .def(
          "entries",
          [](const PyArchive& self) {
            std::vector<q::EntryInfo> infos;
            q::Status status = without_gil(self.opened->use(), [&](q::Archive& archive) {
              return archive.entries(&infos);
            });
            if (!status.ok()) raise_failure(status, self.opened->path);
            py::list entries;
            for (q::EntryInfo& info : infos)
              entries.append(py::cast(PyEntry{self.opened, std::move(info)}));
            return entries;
          },
          "entries() -> list[Entry]\n\n"
          "Every entry, in a list: the whole archive is decoded first unless\n"
          "it is indexed.")
      .def(
          "extract",
          [](const PyArchive& self, py::handle directory, py::handle include,
             py::handle exclude, bool no_clobber) {
            std::string folder = path_bytes(directory);
            q::ExtractSettings settings;
            settings.include = optional_path_bytes(include);
            settings.exclude = optional_path_bytes(exclude);
            settings.no_clobber = no_clobber;
            q::ExtractSummary summary;
            q::Status status = without_gil(self.opened->use(), [&](q::Archive& archive) {
              return archive.extract(folder, settings, &summary);
            });
            if (status.cause == q::CAUSE_BAD_ARGUMENT) {
              // The library names the item of include or exclude at fault.
              throw py::value_error(
                  py::str("{!r} chooses no entries: it is no number, range or pattern")
                      .format(fs_text(status.detail)));
            }
            if (!status.ok()) raise_failure(status, self.opened->path);
            return fs_text(summary.folder);
          },
          py::arg("directory"), py::arg("include") = py::none(),
          py::arg("exclude") = py::none(), py::arg("no_clobber") = false,
          "extract(directory, include=None, exclude=None, no_clobber=False) -> str\n\n"
          "Writes the entries as the extractor does with -o directory: into\n"
          "directory/#<archive name>#/, numbered, or under their paths in the\n"
          "name map, each file whole or not at all; returns that folder.\n"
          "include and exclude choose entries as -i and -x do: numbers (7),\n"
          "ranges (3-9, 12-) and patterns (*.png, in any case), separated by\n"
          "commas; ValueError for a list that does not read. no_clobber leaves\n"
          "every file already there as it is. The first failure ends the run.")
      .def("close", &PyArchive::close,
           "close() -> None\n\n"
           "Closes the archive; using it afterwards raises ValueError. Open\n"
           "EntryFiles stay readable. Closing twice does nothing.")
      .def(
          "__enter__",
          [](py::object self) {
            self.cast<const PyArchive&>().opened->use();
            return self;
          },
          "__enter__() -> Archive\n\nThe archive itself.")
      .def(
          "__exit__",
          [](PyArchive& self, py::handle, py::handle, py::handle) {
            self.close();
            return false;
          },
          "__exit__(exc_type, exc, traceback) -> False\n\nCloses the archive.")
      .def(
          "__repr__",
          [](const PyArchive& self) {
            if (!self.opened->archive)
              return py::str("<qymorvint.Archive {!r} closed>").format(fs_text(self.opened->path));
            return py::str("<qymorvint.Archive {!r}, {} entries>")
                .format(fs_text(self.opened->path), self.opened->count);
          },
          "__repr__() -> str\n\nThe path and the count of entries.");

  module.def("open", &open_archive, py::arg("path"), py::arg("names") = py::none(),
             py::arg("index") = true, py::arg("index_directory") = py::none(),
             "open(path, names=None, index=True, index_directory=None) -> Archive\n\n"
             "Opens a PAC archive of version 3 and checks its header.\n\n"
             "names is a name map: the entries it names go by its paths. With\n"
             "index true the archive's index is read, and written after a first\n"
             "pass over the archive, in index_directory (default: the user's\n"
             "cache folder, which the programs use too), so that later opens\n"
             "find every entry at once; index=False neither reads nor writes one.\n\n"
             "Raises OSError (FileNotFoundError, ...) when a file cannot be\n"
             "read, FormatError for a file that is no PAC archive of version 3,\n"
             "NameMapError for a refused name map.");

  module.def("pack", &pack, py::arg("output"), py::arg("inputs"),
             py::arg("base") = py::none(), py::arg("level") = -1,
             py::arg("names") = py::none(), py::arg("index") = true,
             py::arg("index_directory") = py::none(),
             "pack(output, inputs, base=None, level=-1, names=None, index=True,\n"
             "     index_directory=None) -> PackResult\n\n"
             "Packs files into the archive output, as qyMorvint-pack does, and\n"
             "returns a PackResult(entries, kept).\n\n"
             "inputs is one folder the extractor made (its entry files go in\n"
             "number order, and with names those the map names go back to their\n"
             "numbers), or a list of files, packed in that order. base is the\n"
             "original archive: entries whose files are unchanged are kept as it\n"
             "holds them, so packing an unchanged folder gives the original byte\n"
             "for byte. level is zlib's, 0 to 9, or -1 for zlib's default. index\n"
             "and index_directory are as for open(), for the base. The archive\n"
             "is written beside output under a temporary name and put in its\n"
             "place when whole; ValueError when output is also an input.");
}
