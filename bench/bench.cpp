// Benchmark: builds its workloads, then times the programs against their
// floors in alternating runs and prints the medians of wall time,
// throughput and peak memory. The extractor qyMorvint is measured against
// bench/floor.cpp, the packer qyMorvint-pack against bench/pack_floor.cpp.
//   qyMorvint_bench [RUNS [WORKLOAD]]   (the programs are found beside
//   this one; WORKLOAD, such as game-like, runs that one alone)
#include <fcntl.h>
#include <spawn.h>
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
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

constexpr size_t MIB = 1 << 20;

enum Content {
  MEDIA,   // random runs broken by repeats, about 2:1 for zlib
  RANDOM,  // incompressible, as music and video are: zlib stores it
  ZEROS,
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

std::string content(const Entry& entry, std::mt19937& generator) {
  if (entry.content == ZEROS) return std::string(entry.size, '\0');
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

Run run(const std::vector<std::string>& argv, const fs::path& dir) {
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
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

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (runs < 1) runs = 1;
  fs::path here = fs::canonical("/proc/self/exe").parent_path();
  Programs programs = {(here / "qyMorvint").string(),
                       (here / "qyMorvint_floor").string(),
                       (here / "qyMorvint-pack").string(),
                       (here / "qyMorvint_pack_floor").string()};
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
