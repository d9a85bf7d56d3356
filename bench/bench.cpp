// Benchmark: builds its workloads, then times the programs against their
// floors in alternating runs and prints the medians of wall time,
// throughput and peak memory. The extractor qyMorvint is measured against
// bench/floor.cpp, the packer qyMorvint-pack against bench/pack_floor.cpp.
//   qyMorvint_bench [RUNS [WORKLOAD]]   (the programs are found beside
//   this one; WORKLOAD, such as game-like, runs that one alone)
//   qyMorvint_bench index [RUNS]   the archive index in the cache folder:
//   its cost on a first run, the runs it makes fast, and its size and load
//   time for 100,000 entries (run only when named: it builds about 1.4 GB
//   in a scratch folder under /tmp)
//   qyMorvint_bench python [RUNS]   the Python module (build/python, run
//   by /usr/bin/python3) against the extractor: every entry read, one
//   entry read with the index, a 1 GiB entry read in pieces
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

constexpr size_t MIB = 1 << 20;

enum Content {
  MEDIA,   // random runs broken by repeats, about 2:1 for zlib
  RANDOM,  // incompressible, as music and video are: zlib stores it
  ZEROS,
  TEXT,    // words and lines, about 3:1 for zlib
};

struct Entry {
  size_t size;
  Content content;
};

enum Mode {
  EXTRACT,        // the extractor against the floor
  EXTRACT_RERUN,  // the same, plus a run over the files of the run before
  EXTRACT_ALONE,  // the extractor only: the floor would hold the whole entry
  PACK,           // the entries as files, packed, against the pack floor
};

// The 12-byte header of an archive of count entries.
std::string pac_header(uint32_t count) {
  std::string header = {'P', 'A', 'C', '\0'};
  for (int i = 0; i < 4; ++i) header += static_cast<char>(count >> (8 * i));
  header += std::string("\3\0\0\0", 4);
  return header;
}

struct Workload {
  std::string name;
  Mode mode;
  std::vector<Entry> entries;
};

std::vector<Entry> many_small() {
  std::mt19937 generator(1);
  std::vector<Entry> entries;
  for (int i = 0; i < 4000; ++i)
    entries.push_back({2000 + generator() % 58'000, MEDIA});
  return entries;
}

// Like a game's data: many small files, some middling ones, a few big ones,
// in no order; a quarter of each group random (two of the big ones).
std::vector<Entry> game_like() {
  std::mt19937 generator(2);
  std::vector<Entry> entries;
  auto add = [&](int count, size_t low, size_t high) {
    for (int i = 0; i < count; ++i) {
      entries.push_back(
          {low + generator() % (high - low), i % 4 == 0 ? RANDOM : MEDIA});
    }
  };
  add(2000, 2000, 60'000);
  add(200, 100'000, MIB);
  add(5, 10 * MIB, 40 * MIB);
  std::shuffle(entries.begin(), entries.end(), generator);
  return entries;
}

// Text-like data: words of a fixed vocabulary, the common ones more
// often, in lines of about 70 characters.
std::string text(size_t size, std::mt19937& generator) {
  static const std::vector<std::string> words = [] {
    std::mt19937 g(7);
    std::vector<std::string> list(800);
    for (std::string& word : list) {
      size_t length = 2 + g() % 9;
      for (size_t i = 0; i < length; ++i)
        word += static_cast<char>('a' + g() % 26);
    }
    return list;
  }();
  std::string data;
  data.reserve(size + 16);
  size_t line = 0;
  while (data.size() < size) {
    uint32_t r = generator();
    // The smaller of two draws: word k is about twice as common as k + 400.
    size_t k = std::min(r % 800, (r >> 12) % 800);
    data += words[k];
    line += words[k].size() + 1;
    if (line > 70) {
      data += (r >> 30) ? ".\n" : "\n";
      line = 0;
    } else {
      data += ' ';
    }
  }
  data.resize(size);
  return data;
}

std::string content(const Entry& entry, std::mt19937& generator) {
  if (entry.content == ZEROS) return std::string(entry.size, '\0');
  if (entry.content == TEXT) return text(entry.size, generator);
  std::string data;
  data.reserve(entry.size);
  while (data.size() < entry.size) {
    size_t run = 64 + generator() % 512;
    if (entry.content == MEDIA && data.size() > 4096 && generator() % 2) {
      size_t from = generator() % (data.size() - run);
      data.append(data, from, run);
    } else {
      for (size_t i = 0; i < run; ++i) data += static_cast<char>(generator());
    }
  }
  data.resize(entry.size);
  return data;
}

// The 12-byte header ("PAC", a zero byte, the entry count, the version 3),
// then each entry as one zlib stream at the default level.
void build_archive(const Workload& workload, const fs::path& path) {
  std::mt19937 generator(42);
  FILE* file = std::fopen(path.c_str(), "wb");
  uint32_t count = workload.entries.size();
  unsigned char header[12] = {'P', 'A', 'C', 0};
  for (int i = 0; i < 4; ++i) header[4 + i] = count >> (8 * i);
  header[8] = 3;
  std::fwrite(header, 1, sizeof(header), file);
  std::vector<unsigned char> out(MIB);
  z_stream stream{};
  deflateInit(&stream, Z_DEFAULT_COMPRESSION);
  for (const Entry& entry : workload.entries) {
    std::string data = content(entry, generator);
    deflateReset(&stream);
    stream.next_in = reinterpret_cast<Bytef*>(data.data());
    stream.avail_in = data.size();
    do {
      stream.next_out = out.data();
      stream.avail_out = out.size();
      deflate(&stream, Z_FINISH);
      std::fwrite(out.data(), 1, out.size() - stream.avail_out, file);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  std::fclose(file);
}

// The entries as files 1.dat, 2.dat, ... in dir, with the same bytes as
// build_archive's entries.
void write_files(const Workload& workload, const fs::path& dir) {
  std::mt19937 generator(42);
  fs::create_directory(dir);
  for (size_t i = 0; i < workload.entries.size(); ++i) {
    std::string data = content(workload.entries[i], generator);
    std::ofstream(dir / (std::to_string(i + 1) + ".dat"), std::ios::binary)
        << data;
  }
}

bool same_bytes(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  using Bytes = std::istreambuf_iterator<char>;
  return fs::file_size(a) == fs::file_size(b) &&
         std::equal(Bytes(x), Bytes(), Bytes(y));
}

// Runs make in a child, so that this process stays small: a spawned
// program's peak memory counts what its parent held before the exec.
template <typename Make>
void in_child(Make make) {
  pid_t child = fork();
  if (child == 0) {
    make();
    _exit(0);
  }
  waitpid(child, nullptr, 0);
}

struct Run {
  double seconds;
  long peak_kib;
};

// Runs argv in dir, its standard output into output.
Run run(const std::vector<std::string>& argv, const fs::path& dir,
        const fs::path& output = "/dev/null") {
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Earlier runs' files are flushed first, so that no run pays for another's
  // write-back.
  sync();
  fs::path previous = fs::current_path();
  fs::current_path(dir);
  auto start = std::chrono::steady_clock::now();
  pid_t child;
  posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
  int status;
  rusage usage;
  wait4(child, &status, 0, &usage);
  auto end = std::chrono::steady_clock::now();
  fs::current_path(previous);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

template <typename T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One program's runs on one workload.
struct Series {
  std::vector<double> seconds;
  std::vector<long> peak_kib;
  void add(Run run) {
    seconds.push_back(run.seconds);
    peak_kib.push_back(run.peak_kib);
  }
  double wall() const { return median(seconds); }
  double peak_mib() const { return median(peak_kib) / 1024.0; }
};

// A row of the table; without a floor its columns show "-".
void print_row(const std::string& name, double mb, const Series& program,
               const Series* floor) {
  double wall = program.wall();
  std::printf("%-18s %8.1f %8.3f %8.1f ", name.c_str(), mb, wall, mb / wall);
  if (floor) {
    std::printf("%8.3f %9.1f %9.1f %7.3f\n", floor->wall(), program.peak_mib(),
                floor->peak_mib(), wall / floor->wall());
  } else {
    std::printf("%8s %9.1f %9s %7s\n", "-", program.peak_mib(), "-", "-");
  }
  std::fflush(stdout);
}

// The system's load averages (1, 5 and 15 minutes): other work on the
// machine shows in the figures.
std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The programs, found beside the benchmark.
struct Programs {
  std::string extractor, floor, packer, pack_floor;
};

// Times the extractor and the floor, alternately, on the archive in work;
// for EXTRACT_RERUN the extractor runs a second time over its own files.
void time_extraction(const Workload& workload, const Programs& programs,
                     const fs::path& work, int runs, Series* program,
                     Series* rerun, Series* floor) {
  fs::path out = work / "#bench.pac#";
  fs::path floor_out = work / "floor-out";
  for (int i = 0; i < runs; ++i) {
    program->add(run({programs.extractor, "bench.pac"}, work));
    if (workload.mode == EXTRACT_RERUN)
      rerun->add(run({programs.extractor, "bench.pac"}, work));
    fs::remove_all(out);
    if (workload.mode != EXTRACT_ALONE) {
      fs::create_directory(floor_out);
      floor->add(run({programs.floor, "bench.pac", "floor-out"}, work));
      fs::remove_all(floor_out);
    }
  }
}

// Times the packer and the pack floor, alternately, on the files in
// work/in. False when their first archives differ.
bool time_packing(const Workload& workload, const Programs& programs,
                  const fs::path& work, int runs, Series* program,
                  Series* floor) {
  std::vector<std::string> program_argv = {programs.packer, "packed.pac"};
  std::vector<std::string> floor_argv = {programs.pack_floor, "floor.pac"};
  for (size_t i = 1; i <= workload.entries.size(); ++i) {
    program_argv.push_back("in/" + std::to_string(i) + ".dat");
    floor_argv.push_back(program_argv.back());
  }
  bool identical = true;
  for (int i = 0; i < runs; ++i) {
    program->add(run(program_argv, work));
    floor->add(run(floor_argv, work));
    if (i == 0) identical = same_bytes(work / "packed.pac", work / "floor.pac");
    fs::remove(work / "packed.pac");
    fs::remove(work / "floor.pac");
  }
  return identical;
}

std::vector<Entry> few_large() {
  return {{8 * MIB, MEDIA}, {24 * MIB, MEDIA}, {48 * MIB, MEDIA}};
}

std::vector<Entry> joined(std::vector<Entry> a, const std::vector<Entry>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An archive of entries compressed at zlib's default level, each entry's
// bytes drawn from a generator seeded with its number, so that the work
// can be split between threads; written in order.
void build_archive_parallel(const std::vector<Entry>& entries,
                            const fs::path& path) {
  std::ofstream file(path, std::ios::binary);
  file << pac_header(entries.size());
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  const size_t batch = 256;
  std::vector<std::string> packed(batch);
  for (size_t first = 0; first < entries.size(); first += batch) {
    size_t count = std::min(batch, entries.size() - first);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        for (size_t i = t; i < count; i += threads) {
          std::mt19937 generator(1000 + first + i);
          std::string data = content(entries[first + i], generator);
          uLongf length = compressBound(data.size());
          packed[i].resize(length);
          compress2(reinterpret_cast<Bytef*>(packed[i].data()), &length,
                    reinterpret_cast<const Bytef*>(data.data()), data.size(),
                    Z_DEFAULT_COMPRESSION);
          packed[i].resize(length);
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
    for (size_t i = 0; i < count; ++i) file << packed[i];
  }
}

// 10,000 entries of about 100 KB (50 to 150 KB), about 1 GB: five in six
// text-like, one in six random, about 450 MB packed.
std::vector<Entry> index_big() {
  std::mt19937 generator(3);
  std::vector<Entry> entries;
  for (int i = 0; i < 10'000; ++i) {
    entries.push_back(
        {50'000 + generator() % 100'001, i % 6 == 5 ? RANDOM : TEXT});
  }
  return entries;
}

// 100,000 entries of 100 to 1,100 bytes.
std::vector<Entry> index_many() {
  std::mt19937 generator(4);
  std::vector<Entry> entries;
  for (int i = 0; i < 100'000; ++i)
    entries.push_back({100 + generator() % 1001, TEXT});
  return entries;
}

uint64_t folder_bytes(const fs::path& dir, int* files) {
  uint64_t bytes = 0;
  *files = 0;
  if (!fs::exists(dir)) return 0;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    if (item.is_regular_file()) {
      bytes += item.file_size();
      ++*files;
    }
  }
  return bytes;
}

void print_index_row(const std::string& name, const Series& series,
                     double reference, const char* target) {
  auto [low, high] =
      std::minmax_element(series.seconds.begin(), series.seconds.end());
  std::printf("%-40s %9.3f %8.1f%%  %7.3f-%-7.3f  %s\n", name.c_str(),
              series.wall(), 100 * series.wall() / reference, *low, *high,
              target);
  std::fflush(stdout);
}

// A scratch folder /tmp/qymorvint-<name>-bench.XXXXXX for a workload, with
// a cache folder of its own in it, which the programs run from here use
// (XDG_CACHE_HOME).
bool make_scratch(const char* name, fs::path* work, fs::path* cache_home) {
  std::string pattern = std::string("/tmp/qymorvint-") + name + "-bench.XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return false;
  }
  *work = pattern;
  *cache_home = *work / "cache";
  fs::create_directories(*cache_home);
  setenv("XDG_CACHE_HOME", cache_home->c_str(), 1);
  return true;
}

// The index workload: each figure is the median of runs runs after one
// run that warms the page cache; the pairs alternate.
int index_workload(const Programs& programs, int runs) {
  fs::path work, cache_home;
  if (!make_scratch("index", &work, &cache_home)) return 1;
  fs::path cache = cache_home / "qymorvint";
  const std::string& x = programs.extractor;
  std::string load_at_start = load_average();
  int failures = 0;
  auto check = [&](bool same, const char* what) {
    std::printf("check: %s: %s\n", what, same ? "same" : "*** DIFFERENT ***");
    if (!same) ++failures;
  };

  std::vector<Entry> big = index_big();
  uint64_t big_bytes = 0;
  for (const Entry& entry : big) big_bytes += entry.size;
  in_child([&] { build_archive_parallel(big, work / "big.pac"); });
  std::printf("scratch folder %s; XDG_CACHE_HOME=%s\n", work.c_str(),
              cache_home.c_str());
  std::printf("big.pac: %zu entries, %.1f MB of entry data, %.1f MB packed\n",
              big.size(), big_bytes / 1e6,
              fs::file_size(work / "big.pac") / 1e6);
  std::printf("%d runs each after one warm-up run, medians\n\n", runs);
  std::printf("%-40s %9s %9s  %-15s  %s\n", "command", "wall s", "of ref",
              "range s", "target (ref)");

  // 1. A first run, with an empty cache, against a run without the index.
  Series first, no_index;
  for (int i = 0; i <= runs; ++i) {
    fs::remove_all(cache);
    Run a = run({x, "-t", "big.pac"}, work);
    Run b = run({x, "-t", "--no-index", "big.pac"}, work);
    if (i > 0) {
      first.add(a);
      no_index.add(b);
    }
  }
  print_index_row("-t big.pac (empty cache)", first, no_index.wall(),
                  "<= 103% (-t --no-index)");
  print_index_row("-t --no-index big.pac", no_index, no_index.wall(), "");
  int files;
  uint64_t index_bytes = folder_bytes(cache, &files);

  // 2. Runs after the first.
  Series list, one, one_no_index;
  for (int i = 0; i <= runs; ++i) {
    Run a = run({x, "-l", "big.pac"}, work);
    Run b = run({x, "-c", "-i", "9999", "big.pac"}, work);
    if (i > 0) {
      list.add(a);
      one.add(b);
    }
  }
  print_index_row("-l big.pac", list, first.wall(), "<= 2% (first -t)");
  print_index_row("-c -i 9999 big.pac > /dev/null", one, first.wall(),
                  "<= 2% (first -t)");

  // 3. Extraction with the index against without.
  Series extract, extract_no_index;
  for (int i = 0; i <= runs; ++i) {
    Run a = run({x, "-q", "-o", "out-index", "big.pac"}, work);
    fs::remove_all(work / "out-index");
    Run b = run({x, "-q", "--no-index", "-o", "out-none", "big.pac"}, work);
    fs::remove_all(work / "out-none");
    if (i > 0) {
      extract.add(a);
      extract_no_index.add(b);
    }
  }
  print_index_row("-q -o DIR big.pac", extract, extract_no_index.wall(),
                  "<= 100% (--no-index)");
  print_index_row("-q --no-index -o DIR big.pac", extract_no_index,
                  extract_no_index.wall(), "");

  // The same output with the index and without.
  run({x, "-l", "big.pac"}, work, work / "list-index");
  run({x, "-l", "--no-index", "big.pac"}, work, work / "list-none");
  check(same_bytes(work / "list-index", work / "list-none"),
        "big.pac: -l with the index / -l --no-index");
  run({x, "-c", "-i", "9999", "big.pac"}, work, work / "one-index");
  run({x, "-c", "-i", "9999", "--no-index", "big.pac"}, work,
      work / "one-none");
  check(same_bytes(work / "one-index", work / "one-none"),
        "big.pac: -c -i 9999 with the index / --no-index");
  std::printf("big.pac's index: %llu bytes (%d file(s) in the cache)\n\n",
              static_cast<unsigned long long>(index_bytes), files);
  fs::remove(work / "big.pac");
  fs::remove_all(cache);

  // 4. The index of 100,000 entries: its size and the time to load it.
  std::vector<Entry> many = index_many();
  in_child([&] { build_archive_parallel(many, work / "many.pac"); });
  std::printf("many.pac: %zu entries, %.1f MB packed\n", many.size(),
              fs::file_size(work / "many.pac") / 1e6);
  Run made = run({x, "-t", "many.pac"}, work);
  std::printf("-t many.pac (empty cache, once): %.3f s\n", made.seconds);
  uint64_t many_index_bytes = folder_bytes(cache, &files);
  std::printf("many.pac's index: %llu bytes = %.2f MiB (%d file(s); target "
              "< 8 MiB)\n",
              static_cast<unsigned long long>(many_index_bytes),
              many_index_bytes / double(MIB), files);
  Series many_list, many_list_none, many_one, many_one_none;
  for (int i = 0; i <= runs; ++i) {
    Run a = run({x, "-l", "many.pac"}, work);
    Run b = run({x, "-l", "--no-index", "many.pac"}, work);
    Run c = run({x, "-c", "-i", "50000", "many.pac"}, work);
    Run d = run({x, "-c", "-i", "50000", "--no-index", "many.pac"}, work);
    if (i > 0) {
      many_list.add(a);
      many_list_none.add(b);
      many_one.add(c);
      many_one_none.add(d);
    }
  }
  std::printf("%-40s %9s %9s  %-15s  %s\n", "command", "wall s", "of ref",
              "range s", "target (ref)");
  print_index_row("-l many.pac", many_list, many_list_none.wall(),
                  "< 0.050 s (-l --no-index)");
  print_index_row("-l --no-index many.pac", many_list_none,
                  many_list_none.wall(), "");
  print_index_row("-c -i 50000 many.pac", many_one, many_one_none.wall(),
                  "< 0.050 s (--no-index)");
  print_index_row("-c -i 50000 --no-index many.pac", many_one_none,
                  many_one_none.wall(), "");
  run({x, "-l", "many.pac"}, work, work / "list-index");
  run({x, "-l", "--no-index", "many.pac"}, work, work / "list-none");
  check(same_bytes(work / "list-index", work / "list-none"),
        "many.pac: -l with the index / -l --no-index");
  std::printf("load average at the start: %s, at the end: %s\n",
              load_at_start.c_str(), load_average().c_str());
  fs::remove_all(work);
  return failures ? 1 : 0;
}

// What the Python workload runs in /usr/bin/python3: argv[1] what, argv[2]
// the archive; prints the seconds it took from the open on, the import
// left out.
const char PYTHON_SCRIPT[] = R"(import sys, time, qymorvint
what, path = sys.argv[1], sys.argv[2]
start = time.perf_counter()
with qymorvint.open(path) as pac:
    if what == "all":
        for entry in pac:
            entry.read()
    elif what == "one":
        pac[int(sys.argv[3])].read()
    else:
        with pac[1].open() as f:
            while f.read(1 << 20):
                pass
print(time.perf_counter() - start)
)";

// One run of the script: the process's wall time and peak memory, and the
// script's own seconds.
Run run_python(const std::vector<std::string>& args, const fs::path& work,
               double* inside) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", PYTHON_SCRIPT};
  argv.insert(argv.end(), args.begin(), args.end());
  Run result = run(argv, work, work / "python-out");
  std::ifstream(work / "python-out") >> *inside;
  return result;
}

// The Python module against the extractor: every entry read with
// entry.read() against -t, with an empty cache and with the index, on an
// archive of small entries and on a game's; one entry with the index
// against a whole pass; a 1 GiB entry read in pieces, the process's peak
// memory. Medians of runs runs after a warm-up run.
int python_workload(const Programs& programs, int runs) {
  fs::path work, cache_home;
  if (!make_scratch("python", &work, &cache_home)) return 1;
  fs::path cache = cache_home / "qymorvint";
  fs::path module = fs::path(programs.extractor).parent_path() / "python";
  setenv("PYTHONPATH", module.c_str(), 1);
  const std::string& x = programs.extractor;
  std::string load_at_start = load_average();

  std::vector<Entry> big = index_big();
  in_child([&] { build_archive_parallel(big, work / "big.pac"); });
  std::printf("scratch folder %s; PYTHONPATH=%s\n", work.c_str(),
              module.c_str());
  std::printf("big.pac: %zu entries, %.1f MB packed\n", big.size(),
              fs::file_size(work / "big.pac") / 1e6);
  std::printf("%d runs each after one warm-up run, medians; \"inside\" is "
              "the script's time from the open on\n\n", runs);
  std::printf("%-44s %9s %9s %9s  %s\n", "command", "wall s", "inside s",
              "of ref", "target (ref)");
  auto row = [](const std::string& name, const Series& series,
                const std::vector<double>& inside, double reference,
                const char* target) {
    double in = inside.empty() ? 0 : median(inside);
    std::printf("%-44s %9.3f %9.3f %8.1f%%  %s\n", name.c_str(), series.wall(),
                in, 100 * (inside.empty() ? series.wall() : in) / reference,
                target);
    std::fflush(stdout);
  };

  // Every entry of name with entry.read() against -t, with an empty cache
  // and with the index; the empty cache's -t, for what follows.
  auto every_entry = [&](const std::string& name, const char* target) {
    Series t_cold, py_cold, t_warm, py_warm;
    std::vector<double> in_cold, in_warm;
    for (int i = 0; i <= runs; ++i) {
      double inside;
      fs::remove_all(cache);
      Run a = run({x, "-t", name}, work);
      fs::remove_all(cache);
      Run b = run_python({"all", name}, work, &inside);
      if (i > 0) {
        t_cold.add(a);
        py_cold.add(b);
        in_cold.push_back(inside);
      }
    }
    for (int i = 0; i <= runs; ++i) {
      double inside;
      Run a = run({x, "-t", name}, work);
      Run b = run_python({"all", name}, work, &inside);
      if (i > 0) {
        t_warm.add(a);
        py_warm.add(b);
        in_warm.push_back(inside);
      }
    }
    row("-t " + name + " (empty cache)", t_cold, {}, t_cold.wall(), "");
    row("entry.read() of every entry (empty cache)", py_cold, in_cold,
        t_cold.wall(), target);
    row("-t " + name + " (with the index)", t_warm, {}, t_warm.wall(), "");
    row("entry.read() of every entry (with the index)", py_warm, in_warm,
        t_warm.wall(), target);
    std::printf("%-44s %9s %9s %9s  %.1f MiB, %.1f MiB\n",
                "peak memory of entry.read(): empty, index", "", "", "",
                py_cold.peak_mib(), py_warm.peak_mib());
    return t_cold;
  };
  Series t_cold = every_entry("big.pac", "<= 120% (-t)");

  Series one;
  std::vector<double> in_one;
  for (int i = 0; i <= runs; ++i) {
    double inside;
    Run a = run_python({"one", "big.pac", "9999"}, work, &inside);
    if (i > 0) {
      one.add(a);
      in_one.push_back(inside);
    }
  }
  row("pac[9999].read() (with the index)", one, in_one, t_cold.wall(),
      "<= 2% (-t, empty cache)");
  fs::remove(work / "big.pac");
  fs::remove_all(cache);

  // A game's data: small, middling and a few large entries of 10 to 40 MiB.
  std::vector<Entry> game = game_like();
  in_child([&] { build_archive_parallel(game, work / "game.pac"); });
  std::printf("\ngame.pac: %zu entries, %.1f MB packed\n", game.size(),
              fs::file_size(work / "game.pac") / 1e6);
  every_entry("game.pac", "");
  fs::remove(work / "game.pac");
  fs::remove_all(cache);

  Workload gib{"1 GiB", EXTRACT_ALONE, {{1024 * MIB, MEDIA}}};
  in_child([&] { build_archive(gib, work / "gib.pac"); });
  Series pieces;
  std::vector<double> in_pieces;
  for (int i = 0; i <= runs; ++i) {
    double inside;
    Run a = run_python({"pieces", "gib.pac"}, work, &inside);
    if (i > 0) {
      pieces.add(a);
      in_pieces.push_back(inside);
    }
  }
  std::printf("\ngib.pac: one entry of 1 GiB, %.1f MB packed\n",
              fs::file_size(work / "gib.pac") / 1e6);
  std::printf("pac[1].open() read in 1 MiB pieces: %.3f s wall, peak memory "
              "of the process %.1f MiB (target < 64 MiB)\n",
              pieces.wall(), pieces.peak_mib());
  std::printf("load average at the start: %s, at the end: %s\n",
              load_at_start.c_str(), load_average().c_str());
  fs::remove_all(work);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool index = argc > 1 && std::string(argv[1]) == "index";
  bool python = argc > 1 && std::string(argv[1]) == "python";
  int named = index || python;
  int runs = argc > 1 + named ? std::atoi(argv[1 + named]) : 5;
  if (runs < 1) runs = 1;
  fs::path here = fs::canonical("/proc/self/exe").parent_path();
  Programs programs = {(here / "qyMorvint").string(),
                       (here / "qyMorvint_floor").string(),
                       (here / "qyMorvint-pack").string(),
                       (here / "qyMorvint_pack_floor").string()};
  if (index) return index_workload(programs, runs);
  if (python) return python_workload(programs, runs);
  fs::path work = here / "bench-work";
  fs::remove_all(work);
  fs::create_directories(work);

  const std::vector<Workload> workloads = {
      {"many-small", EXTRACT_RERUN, many_small()},
      {"game-like", EXTRACT_RERUN, game_like()},
      {"few-large", EXTRACT, few_large()},
      {"64 MiB entry", EXTRACT, {{64 * MIB, MEDIA}}},
      {"128 MiB entry", EXTRACT, {{128 * MIB, MEDIA}}},
      {"1 GiB of zeros", EXTRACT_ALONE, {{1024 * MIB, ZEROS}}},
      {"packing", PACK, joined(many_small(), few_large())},
  };
  std::string load_at_start = load_average();
  std::printf("%d runs each, medians; ratio = program wall / floor wall\n",
              runs);
  std::printf("%-18s %8s %8s %8s %8s %9s %9s %7s\n", "workload", "MB", "wall s",
              "MB/s", "floor s", "peak MiB", "floor MiB", "ratio");
  std::map<std::string, double> walls;
  std::vector<std::string> notes;
  char note[160];
  for (const Workload& workload : workloads) {
    if (argc > 2 && workload.name != argv[2]) continue;
    uint64_t bytes = 0;
    for (const Entry& entry : workload.entries) bytes += entry.size;
    double mb = bytes / 1e6;
    Series program, rerun, floor;
    if (workload.mode == PACK) {
      in_child([&] { write_files(workload, work / "in"); });
      if (time_packing(workload, programs, work, runs, &program, &floor)) {
        notes.push_back(
            "packing: the packer's archive is byte-identical to "
            "the pack floor's");
      } else {
        notes.push_back(
            "*** PACKING: THE PACKER'S ARCHIVE DIFFERS FROM THE "
            "PACK FLOOR'S; the ratio compares different work ***");
        std::fprintf(stderr, "%s\n", notes.back().c_str());
      }
      fs::remove_all(work / "in");
    } else {
      in_child([&] { build_archive(workload, work / "bench.pac"); });
      time_extraction(workload, programs, work, runs, &program, &rerun, &floor);
      fs::remove(work / "bench.pac");
    }
    walls[workload.name] = program.wall();
    bool has_floor = workload.mode != EXTRACT_ALONE;
    print_row(workload.name, mb, program, has_floor ? &floor : nullptr);
    if (workload.mode == EXTRACT_RERUN) {
      print_row(workload.name + " rerun", mb, rerun, &floor);
      std::snprintf(note, sizeof(note),
                    "%s: rerun over the first run's files / first run: %.2fx",
                    workload.name.c_str(), rerun.wall() / program.wall());
      notes.push_back(note);
    }
  }
  std::printf("\n");
  if (walls.count("64 MiB entry") && walls.count("128 MiB entry")) {
    std::snprintf(note, sizeof(note),
                  "doubling: 128 MiB entry / 64 MiB entry: %.2fx the time",
                  walls["128 MiB entry"] / walls["64 MiB entry"]);
    notes.push_back(note);
  }
  for (const std::string& line : notes) std::printf("%s\n", line.c_str());
  std::printf("load average at the start: %s, at the end: %s\n",
              load_at_start.c_str(), load_average().c_str());
  fs::remove_all(work);
  return 0;
}
