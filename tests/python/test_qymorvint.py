"""The Python module qymorvint, checked against the programs built beside it.

The archives are made here: a PAC archive is a 12-byte header ("PAC\\0",
the entry count and the version 3, both little-endian uint32) and one zlib
stream per entry, back to back. QYMORVINT_BUILD names the build folder
that holds qyMorvint and qyMorvint-pack (default: build/ of this tree).
"""

import errno
import hashlib
import io
import json
import os
import pickle
import random
import shutil
import struct
import subprocess
import threading
import zlib
from array import array
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import qymorvint

BUILD = Path(os.environ.get("QYMORVINT_BUILD", Path(__file__).resolve().parents[2] / "build"))
EXTRACTOR = BUILD / "qyMorvint"
PACKER = BUILD / "qyMorvint-pack"


def pac_of_streams(streams, count=None, version=3):
    """An archive of the given zlib streams; count overrides the header's."""
    header = b"PAC\0" + struct.pack("<II", len(streams) if count is None else count, version)
    return header + b"".join(streams)


def pac_of(contents, level=6, **header):
    return pac_of_streams([zlib.compress(c, level) for c in contents], **header)


def run(*command):
    return subprocess.run([str(c) for c in command], check=True, capture_output=True).stdout


def files_under(folder):
    """Every file under folder: its path relative to it, with '/', to its bytes."""
    folder = Path(folder)
    return {p.relative_to(folder).as_posix(): p.read_bytes()
            for p in sorted(folder.rglob("*")) if p.is_file()}


@pytest.fixture(scope="session", autouse=True)
def scratch_cache(tmp_path_factory):
    """The library and the programs keep indexes in a scratch cache folder,
    never in the user's."""
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("XDG_CACHE_HOME", str(tmp_path_factory.mktemp("cache")))
        yield


class Sample:
    """data.pac, of eleven entries of every kind, and what the extractor
    makes of it: listing, the JSON line of each entry by number; files,
    each entry file's bytes by name."""

    def __init__(self, folder):
        rng = random.Random(7)
        self.contents = [
            b"BM" + rng.randbytes(3000),
            b"\x89PNG\r\n\x1a\n" + bytes(500),
            b"",
            b"OggS" + b"voice " * 20000,
            b"RIFF" + rng.randbytes(100) + b"WAVE",
            # Incompressible, so that the archive is large enough to be indexed.
            rng.randbytes(1536 * 1024),
            bytes(range(256)) * 9000,
            b"plain text\n" * 10,
            b"BM",
            b"x",
            b"\x89PNG" + rng.randbytes(70000),
        ]
        self.path = folder / "data.pac"
        self.path.write_bytes(pac_of(self.contents))
        lines = run(EXTRACTOR, "-l", "--json", "--no-index", self.path).splitlines()
        self.listing = {o["number"]: o for o in map(json.loads, lines) if "number" in o}
        run(EXTRACTOR, "-q", "--no-index", "-o", folder / "out", self.path)
        self.files = files_under(folder / "out" / "#data.pac#")


@pytest.fixture(scope="module")
def sample(tmp_path_factory):
    return Sample(tmp_path_factory.mktemp("sample"))


def read_in_pieces(entry):
    pieces = []
    with entry.open() as f:
        buffer = bytearray(4099)
        while (got := f.readinto(buffer)) != 0:
            pieces.append(bytes(buffer[:got]))
    return b"".join(pieces)


def copied(entry):
    out = io.BytesIO()
    with io.BufferedReader(entry.open(), buffer_size=5000) as f:
        shutil.copyfileobj(f, out, 3333)
    return out.getvalue()


# Each way the module gives an archive's entries, as {name: bytes}.
WAYS = {
    "iterate and read": lambda pac, tmp: {e.name: e.read() for e in pac},
    "entries() and read": lambda pac, tmp: {e.name: e.read() for e in pac.entries()},
    "pac[n] backwards": lambda pac, tmp: {
        pac[n].name: pac[n].read() for n in range(len(pac), 0, -1)},
    "open and read()": lambda pac, tmp: {e.name: e.open().read() for e in pac},
    "open and readinto": lambda pac, tmp: {e.name: read_in_pieces(e) for e in pac},
    "buffered copyfileobj": lambda pac, tmp: {e.name: copied(e) for e in pac},
    "extract": lambda pac, tmp: files_under(pac.extract(tmp)),
}


@pytest.mark.parametrize("index", [True, False], ids=["index", "no index"])
@pytest.mark.parametrize("way", WAYS)
def test_entries_read_as_the_extractor_writes_them(sample, tmp_path, way, index):
    options = {"index": index, "index_directory": tmp_path / "index"}
    if index:
        with qymorvint.open(sample.path, **options) as pac:
            pac.entries()
    with qymorvint.open(sample.path, **options) as pac:
        assert (len(pac), pac.indexed) == (len(sample.contents), index)
        assert WAYS[way](pac, tmp_path / "out") == sample.files


@pytest.mark.parametrize("way", ["iterate", "entries()", "pac[n]"])
def test_entries_are_described_as_the_extractor_lists_them(sample, way):
    with qymorvint.open(sample.path, index=False) as pac:
        entries = {"iterate": lambda: list(pac),
                   "entries()": pac.entries,
                   "pac[n]": lambda: [pac[n] for n in range(1, len(pac) + 1)]}[way]()
        assert pac.indexed
    assert [e.number for e in entries] == list(sample.listing)
    for entry, content in zip(entries, sample.contents):
        listed = sample.listing[entry.number]
        assert (entry.name, entry.size, entry.packed, entry.offset, f"{entry.adler32:08x}") == (
            listed["name"], listed["size"], listed["packed"], listed["offset"], listed["adler32"])
        assert entry.adler32 == zlib.adler32(content)
        assert entry.name.endswith("." + entry.extension)
        assert not entry.named
        assert repr(entry) == f"<qymorvint.Entry {entry.number} {entry.name!r}, {entry.size} bytes>"


@pytest.mark.parametrize("kind", [str, Path, os.fsencode], ids=["str", "Path", "bytes"])
def test_paths_may_be_str_bytes_or_pathlike(sample, tmp_path, kind):
    with qymorvint.open(kind(str(sample.path)), index=False) as pac:
        assert pac.path == str(sample.path)
        folder = pac.extract(kind(str(tmp_path)), include="3")
    assert folder == str(tmp_path / "#data.pac#")
    assert os.listdir(folder) == ["data03.dat"]


def test_an_index_changes_nothing_but_speed(sample, tmp_path, monkeypatch):
    # Indexes go to index_directory alone, and nowhere with index=False.
    cache = tmp_path / "cache"
    monkeypatch.setenv("XDG_CACHE_HOME", str(cache))
    index = tmp_path / "index"

    def everything(pac):
        return [(e.number, e.name, e.size, e.packed, e.offset, e.adler32, e.read()) for e in pac]

    with qymorvint.open(sample.path, index_directory=index) as pac:
        assert not pac.indexed
        first = everything(pac)
        assert pac.indexed
    with qymorvint.open(sample.path, index_directory=index) as pac:
        assert pac.indexed
        assert pac[len(pac)].read() == sample.contents[-1]
        assert everything(pac) == first
    with qymorvint.open(sample.path, index=False) as pac:
        assert not pac.indexed
        assert everything(pac) == first
    assert [c for _, _, _, _, _, _, c in first] == sample.contents
    assert not cache.exists()


def test_extract_chooses_entries_and_leaves_edits_alone(sample, tmp_path):
    chosen = {"include": "*.png,1-3", "exclude": "2"}
    with qymorvint.open(sample.path, index=False) as pac:
        folder = Path(pac.extract(tmp_path / "api", **chosen))
        run(EXTRACTOR, "-q", "--no-index", "-o", tmp_path / "cli", "-i", chosen["include"],
            "-x", chosen["exclude"], sample.path)
        assert files_under(folder) == files_under(tmp_path / "cli" / "#data.pac#")
        assert sorted(files_under(folder)) == ["data01.bmp", "data03.dat", "data11.png"]

        edited = folder / "data01.bmp"
        edited.write_bytes(b"mine")
        pac.extract(tmp_path / "api", include="1", no_clobber=True)
        assert edited.read_bytes() == b"mine"
        pac.extract(tmp_path / "api", include="1")
        assert edited.read_bytes() == sample.contents[0]


def test_entry_file_is_a_raw_binary_file(sample):
    with qymorvint.open(sample.path, index=False) as pac:
        entry = pac[4]
        with entry.open() as f:
            assert isinstance(f, io.RawIOBase)
            assert (f.readable(), f.seekable(), f.name, f.size) == (True, False, "data04.ogg", entry.size)
            assert f.read(0) == b""
            assert f.read(6) == b"OggSvo"
            assert f.tell() == 6
            assert f.read(2**40) == sample.contents[3][6:]
            assert f.read() == b"" and f.readinto(bytearray(9)) == 0
        assert f.closed
        for use in (f.read, f.readall, lambda: f.readinto(bytearray(1)), f.tell):
            with pytest.raises(ValueError):
                use()


@pytest.fixture
def closed_archive(sample):
    pac = qymorvint.open(sample.path, index=False)
    entry = pac[2]
    still_open = pac[1].open()
    pac.close()
    pac.close()
    return pac, entry, still_open


CLOSED_USES = {
    "len": lambda pac, entry: len(pac),
    "iter": lambda pac, entry: iter(pac),
    "pac[1]": lambda pac, entry: pac[1],
    "entries": lambda pac, entry: pac.entries(),
    "indexed": lambda pac, entry: pac.indexed,
    "extract": lambda pac, entry: pac.extract("never"),
    "with": lambda pac, entry: pac.__enter__(),
    "entry.read": lambda pac, entry: entry.read(),
    "entry.open": lambda pac, entry: entry.open(),
}


@pytest.mark.parametrize("use", CLOSED_USES)
def test_a_closed_archive_raises_value_error(closed_archive, use):
    pac, entry, _ = closed_archive
    with pytest.raises(ValueError, match="closed"):
        CLOSED_USES[use](pac, entry)
    assert pac.closed and "closed" in repr(pac)
    assert not os.path.exists("never")


def test_an_entry_file_outlives_its_archive(sample, closed_archive):
    _, _, still_open = closed_archive
    with still_open as f:
        assert f.read() == sample.contents[0]


@pytest.mark.parametrize("number", [0, -1, 12, 2**40])
def test_entry_numbers_run_from_one_to_the_count(sample, number):
    with qymorvint.open(sample.path, index=False) as pac:
        with pytest.raises(IndexError, match="1 to 11"):
            pac[number]


def stored_with_bad_lengths(content):
    stream = bytearray(zlib.compress(content, 0))
    stream[5] ^= 0xFF  # NLEN, the one's complement of the stored block's length
    return bytes(stream)


def with_bad_check(content):
    stream = bytearray(zlib.compress(content))
    stream[-1] ^= 0x01
    return bytes(stream)


DAMAGES = {
    # name: (the archive of entries a, b, c, the damaged number, zlib's words)
    "stored lengths": (lambda a, b, c: pac_of_streams(
        [zlib.compress(a), stored_with_bad_lengths(b), zlib.compress(c)]),
        2, "invalid stored block lengths"),
    "data check": (lambda a, b, c: pac_of_streams(
        [zlib.compress(a), with_bad_check(b), zlib.compress(c)]),
        2, "incorrect data check"),
    "cut off": (lambda a, b, c: pac_of([a, b, c])[:-20], 3, "the archive ends inside the entry"),
    "count past the streams": (lambda a, b, c: pac_of([a, b, c], count=4),
                               4, "the archive ends inside the entry"),
}


@pytest.mark.parametrize("damage", DAMAGES)
def test_a_damaged_entry_is_told_with_its_number_after_the_whole_ones(tmp_path, damage):
    make, number, reason = DAMAGES[damage]
    contents = [b"BM" + bytes(300), b"stored " * 500, random.Random(1).randbytes(4000)]
    path = tmp_path / "bad.pac"
    path.write_bytes(make(*contents))
    with qymorvint.open(path, index=False) as pac:
        whole = []
        with pytest.raises(qymorvint.DamagedEntryError) as raised:
            for entry in pac:
                whole.append(entry.read())
        assert whole == contents[:number - 1]
        assert pac[1].read() == contents[0]
        with pytest.raises(qymorvint.DamagedEntryError):
            pac[number].read() if number <= 3 else pac[number]
    error = raised.value
    assert (error.number, error.reason, error.filename) == (number, reason, str(path))
    assert str(error).startswith(f"entry {number} of {path} ")
    assert isinstance(error, qymorvint.Error)
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), str(copy), copy.number, copy.reason) == (
        type(error), str(error), number, reason)


FAILURES = {
    # name: (what is done in a folder, the exception, its errno or None, the file it names)
    "missing archive": (lambda d: qymorvint.open(d / "none.pac"),
                        FileNotFoundError, errno.ENOENT, "none.pac"),
    "missing name map": (lambda d: qymorvint.open(d / "ok.pac", names=d / "none.map"),
                         FileNotFoundError, errno.ENOENT, "none.map"),
    "not a PAC archive": (lambda d: qymorvint.open(d / "zip.pac"),
                          qymorvint.FormatError, None, "zip.pac"),
    "shorter than the header": (lambda d: qymorvint.open(d / "short.pac"),
                                qymorvint.FormatError, None, "short.pac"),
    "version 4": (lambda d: qymorvint.open(d / "v4.pac"),
                  qymorvint.FormatError, None, "v4.pac"),
    "bad include list": (lambda d: qymorvint.open(d / "ok.pac").extract(d, include="5-3"),
                         ValueError, None, None),
    "bad exclude list": (lambda d: qymorvint.open(d / "ok.pac").extract(d, exclude="0"),
                         ValueError, None, None),
    "output is an input": (lambda d: qymorvint.pack(d / "ok.pac", [d / "ok.pac"]),
                           ValueError, None, None),
    "missing input": (lambda d: qymorvint.pack(d / "new.pac", [d / "none.bin"]),
                      FileNotFoundError, errno.ENOENT, "none.bin"),
    "level 10": (lambda d: qymorvint.pack(d / "new.pac", [d / "ok.pac"], level=10),
                 ValueError, None, None),
}


@pytest.mark.parametrize("failure", FAILURES)
def test_failures_raise_python_exceptions(tmp_path, failure):
    act, kind, number, filename = FAILURES[failure]
    (tmp_path / "ok.pac").write_bytes(pac_of([b"one", b"two"]))
    (tmp_path / "zip.pac").write_bytes(b"PK\x03\x04" + bytes(40))
    (tmp_path / "short.pac").write_bytes(b"PAC\0\1")
    (tmp_path / "v4.pac").write_bytes(pac_of([b"one"], version=4))
    with pytest.raises(kind) as raised:
        act(tmp_path)
    error = raised.value
    if number is not None:
        assert error.errno == number and error.strerror == os.strerror(number)
    if filename is not None:
        assert error.filename == str(tmp_path / filename)
        assert str(tmp_path / filename) in str(error)
    assert not (tmp_path / "new.pac").exists()


NAME_MAPS = {
    # name: (the map, the line at fault, the earlier line, the reason)
    "duplicate path": ("1\tbgm/a.ogg\n2\tBGM/A.OGG\n", 2, 1, "duplicate-path"),
    "duplicate number": ("# comment\n1\ta\n1\tb\n", 3, 2, "duplicate-number"),
    "folder conflict": ("1\ta\n2\ta/b\n", 2, 1, "folder-conflict"),
    "absolute": ("1\t/etc/passwd\n", 1, 0, "absolute"),
    "backslash": ("1\tok\n2\ta\\b\n", 2, 0, "backslash"),
    "malformed": ("hello\n", 1, 0, "malformed"),
}


@pytest.mark.parametrize("name_map", NAME_MAPS)
def test_a_refused_name_map_tells_line_and_reason(sample, tmp_path, name_map):
    text, line, other_line, reason = NAME_MAPS[name_map]
    path = tmp_path / "data.map"
    path.write_text(text)
    with pytest.raises(qymorvint.NameMapError) as raised:
        qymorvint.open(sample.path, names=path, index=False)
    error = raised.value
    assert (error.filename, error.line, error.other_line, error.reason) == (
        str(path), line, other_line, reason)
    assert str(error).startswith(f"{path}, line {line}: ")
    assert isinstance(error, qymorvint.Error)


def test_a_name_map_names_entries_and_packs_them_back(sample, tmp_path):
    names = tmp_path / "data.map"
    names.write_text("1\timages/title.bmp\n4\tbgm/Voice.ogg\n40\tbeyond.dat\n")
    with qymorvint.open(sample.path, names=names, index=False) as pac:
        assert [(e.name, e.named) for e in pac][:5] == [
            ("images/title.bmp", True), ("data02.png", False), ("data03.dat", False),
            ("bgm/Voice.ogg", True), ("data05.wav", False)]
        assert [e.name for e in pac.entries()] == [e.name for e in pac]
        folder = pac.extract(tmp_path / "api", include="bgm/*,1")
    assert files_under(folder) == {"images/title.bmp": sample.contents[0],
                                   "bgm/Voice.ogg": sample.contents[3]}

    run(EXTRACTOR, "-q", "--no-index", f"--names={names}", "-o", tmp_path / "cli", sample.path)
    folder = tmp_path / "cli" / "#data.pac#"
    packed = tmp_path / "new.pac"
    assert qymorvint.pack(packed, folder, base=sample.path, names=names, index=False) == (11, 11)
    assert packed.read_bytes() == sample.path.read_bytes()


@pytest.mark.parametrize("base", [True, False], ids=["base", "no base"])
def test_packing_an_extracted_folder_gives_the_archive_back(sample, tmp_path, base):
    folder = sample.path.parent / "out" / "#data.pac#"
    packed = tmp_path / "new.pac"
    with_base = {"base": sample.path, "index_directory": tmp_path / "index"} if base else {}
    result = qymorvint.pack(packed, folder, level=6, **with_base)
    assert isinstance(result, qymorvint.PackResult)
    assert result == (11, 11 if base else 0)
    # The sample was packed at zlib's level 6, as the packer packs it.
    assert packed.read_bytes() == sample.path.read_bytes()


@pytest.mark.parametrize("level", [-1, 0, 9])
def test_packing_files_gives_what_the_packer_gives(tmp_path, level):
    rng = random.Random(level)
    files = []
    for name, content in [("z.bin", b"OggS" + rng.randbytes(5000)), ("a.txt", b"abc" * 1000),
                          ("empty", b""), ("m.bmp", b"BM" + bytes(70000))]:
        files.append(tmp_path / name)
        files[-1].write_bytes(content)
    result = qymorvint.pack(tmp_path / "api.pac", (str(f) for f in files), level=level)
    assert result == qymorvint.PackResult(entries=4, kept=0)
    level_option = [] if level == -1 else [f"-{level}"]
    run(PACKER, *level_option, tmp_path / "cli.pac", *files)
    assert (tmp_path / "api.pac").read_bytes() == (tmp_path / "cli.pac").read_bytes()
    with qymorvint.open(tmp_path / "api.pac", index=False) as pac:
        assert [e.read() for e in pac] == [f.read_bytes() for f in files]


def test_a_large_entry_reads_in_pieces(tmp_path):
    content = array("Q", range(8 * 1024 * 1024)).tobytes()  # 64 MiB
    digest = hashlib.sha256(content).digest()
    path = tmp_path / "large.pac"
    path.write_bytes(pac_of([b"head", content], level=1))
    del content
    try:
        with qymorvint.open(path, index=False) as pac, pac[2].open() as f:
            assert f.size == 64 * 1024 * 1024
            hashed, buffer = hashlib.sha256(), memoryview(bytearray(1024 * 1024 + 17))
            while (got := f.readinto(buffer)) != 0:
                assert got == len(buffer) or f.tell() == f.size
                hashed.update(buffer[:got])
            assert (f.tell(), hashed.digest()) == (f.size, digest)
    finally:
        path.unlink()


@pytest.mark.parametrize("index", [True, False], ids=["index", "no index"])
def test_two_threads_read_different_entries_at_once(tmp_path, index):
    rng = random.Random(5)
    contents = [rng.randbytes(16384) * 256 + bytes([n]) for n in range(8)]  # 4 MiB each
    path = tmp_path / "many.pac"
    path.write_bytes(pac_of(contents))
    start = threading.Barrier(2)

    def read_half(pac, first):
        start.wait()
        return {n: (pac[n].read() if n % 4 < 2 else pac[n].open().read())
                for n in range(first, len(pac) + 1, 2)}

    with qymorvint.open(path, index=index, index_directory=tmp_path / "index") as pac:
        if index:
            pac.entries()
        with ThreadPoolExecutor(2) as threads:
            halves = list(threads.map(lambda first: read_half(pac, first), [1, 2]))
        sequential = {e.number: e.read() for e in pac}
    assert {**halves[0], **halves[1]} == sequential
    assert list(sequential.values()) == contents
