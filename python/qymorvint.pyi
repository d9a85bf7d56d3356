"""Reading, extracting and packing PAC archives of format version 3.

Entries are numbered from 1. Calls that decode or do I/O let other Python
threads run meanwhile; an Archive may be read from several threads at once.
"""

import io
import os
from collections.abc import Iterable, Iterator
from types import TracebackType
from typing import Literal, NamedTuple, Union

from _typeshed import WriteableBuffer
from typing_extensions import Self, TypeAlias

_Path: TypeAlias = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

__version__: str
__all__ = [
    "Archive",
    "DamagedEntryError",
    "Entry",
    "EntryFile",
    "Error",
    "FormatError",
    "NameMapError",
    "PackResult",
    "open",
    "pack",
]

class Error(Exception):
    """Base of the errors about an archive's contents. Failures of the
    system come as OSError, memory running out as MemoryError, and bad
    arguments as ValueError."""

class FormatError(Error):
    """The file is no PAC archive, or one of a version other than 3."""

    filename: str | None
    """The file's path."""
    def __init__(self, message: str, filename: str | None = ...) -> None: ...

class DamagedEntryError(Error):
    """An entry's data are damaged, or the archive ends inside it; the
    entries before it read as usual."""

    number: int
    """The entry's number, from 1."""
    reason: str
    """zlib's words for the damage, or "the archive ends inside the entry"."""
    filename: str | None
    """The archive's path."""
    def __init__(
        self, message: str, number: int = ..., reason: str = ..., filename: str | None = ...
    ) -> None: ...

_NameMapReason: TypeAlias = Literal[
    "malformed",
    "number-range",
    "bad-sha256",
    "not-utf8",
    "control",
    "backslash",
    "drive",
    "colon",
    "absolute",
    "empty-component",
    "dot-component",
    "reserved",
    "trailing-dot",
    "entry-name",
    "duplicate-number",
    "duplicate-path",
    "folder-conflict",
]

class NameMapError(Error):
    """A name map is refused; nothing was read or written with it."""

    filename: str | None
    """The map's path."""
    line: int
    """The line at fault, from 1."""
    other_line: int
    """The earlier line it conflicts with, or 0."""
    reason: _NameMapReason
    """A short word for what is wrong, the same in every version."""
    def __init__(
        self,
        message: str,
        filename: str | None = ...,
        line: int = ...,
        other_line: int = ...,
        reason: str = ...,
    ) -> None: ...

class PackResult(NamedTuple):
    """What pack() wrote."""

    entries: int
    """The new archive's count of entries."""
    kept: int
    """Entries taken as the base archive holds them, not compressed anew."""

class EntryFile(io.RawIOBase):
    """One entry as a binary file open for reading, made by Entry.open():
    decoded in pieces, in bounded memory; checked when its end is read;
    not seekable. Stays readable after its archive is closed."""

    name: str
    """The entry's name."""
    def __init__(self, reader: object, name: str) -> None:
        """Made by Entry.open(), from its decoder."""
    @property
    def size(self) -> int:
        """The entry's size in bytes."""
    def readable(self) -> bool: ...
    def seekable(self) -> bool: ...
    def tell(self) -> int:
        """The bytes read so far."""
    def read(self, size: int | None = -1) -> bytes:
        """Up to size bytes, fewer only at the entry's end (b"" there); all
        that is left when size is negative or None."""
    def readall(self) -> bytes:
        """All the bytes left."""
    def readinto(self, buffer: WriteableBuffer) -> int:
        """Decodes the next bytes straight into the buffer; the count
        written, 0 at the end."""
    def close(self) -> None: ...
    def __enter__(self) -> Self: ...

class Entry:
    """One entry of an archive: where it lies, what it holds, and its bytes."""

    @property
    def number(self) -> int:
        """The entry's number, from 1."""
    @property
    def name(self) -> str:
        """Its path in the name map, else the name extraction gives its
        file: "data07.ogg" for entry 7 of data.pac."""
    @property
    def named(self) -> bool:
        """Whether the name comes from the name map."""
    @property
    def size(self) -> int:
        """The bytes it decodes to."""
    @property
    def packed(self) -> int:
        """The bytes of its zlib stream in the archive."""
    @property
    def offset(self) -> int:
        """Where its zlib stream begins in the archive."""
    @property
    def adler32(self) -> int:
        """zlib's Adler-32 of its bytes."""
    @property
    def extension(self) -> Literal["bmp", "png", "ogg", "wav", "dat"]:
        """The kind its first bytes tell."""
    def read(self) -> bytes:
        """The entry's bytes, whole and checked (DamagedEntryError when they
        are damaged; ValueError once the archive is closed)."""
    def open(self) -> EntryFile:
        """The entry as a binary file that decodes it in pieces."""

class Archive:
    """A PAC archive open for reading. len() is the header's count of
    entries, iteration gives the entries in number order, archive[n] entry
    n (1 to len()); a context manager that closes it."""

    def __init__(
        self,
        path: _Path,
        names: _Path | None = None,
        index: bool = True,
        index_directory: _Path | None = None,
    ) -> None: ...
    @property
    def path(self) -> str:
        """The archive's path, as given."""
    @property
    def closed(self) -> bool:
        """Whether close() was called."""
    @property
    def indexed(self) -> bool:
        """Whether every entry's place is known, from the index or from a
        pass over the whole archive."""
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[Entry]: ...
    def __getitem__(self, number: int) -> Entry:
        """Entry number, from 1 to len(archive); IndexError otherwise."""
    def entries(self) -> list[Entry]:
        """Every entry, in a list."""
    def extract(
        self,
        directory: _Path,
        include: str | bytes | None = None,
        exclude: str | bytes | None = None,
        no_clobber: bool = False,
    ) -> str:
        """Writes the chosen entries into directory/#<archive name>#/ as the
        extractor does with -o, and returns that folder."""
    def close(self) -> None:
        """Closes the archive; using it afterwards raises ValueError."""
    def __enter__(self) -> Self: ...
    def __exit__(
        self,
        exc_type: type[BaseException] | None,
        exc: BaseException | None,
        traceback: TracebackType | None,
    ) -> Literal[False]: ...

def open(
    path: _Path,
    names: _Path | None = None,
    index: bool = True,
    index_directory: _Path | None = None,
) -> Archive:
    """Opens a PAC archive of version 3 and checks its header."""

def pack(
    output: _Path,
    inputs: _Path | Iterable[_Path],
    base: _Path | None = None,
    level: int = -1,
    names: _Path | None = None,
    index: bool = True,
    index_directory: _Path | None = None,
) -> PackResult:
    """Packs a folder the extractor made, or a list of files in order, into
    the archive output, as qyMorvint-pack does."""
