// Programs as whole processes, against what they are held to, each started afresh
// per iteration: `quarrow inspect` of a small map against a floor program that only
// reads and parses the same file (map_read_floor), and `quarrow render` of a whole
// 1024 x 1024 map at a quarter scale against Tiled's own tmxrasterizer drawing the
// same map. Each runs under process_peak, which gives its wall time from start to
// exit, the largest resident size it reached (peakKiB) and the processor time it took
// (cpuMs, steadier than the wall time on a busy machine).
// The programs are looked for beside this one, or in $QUARROW_TOOLS_DIR (another
// build's, to hold two builds side by side); tmxrasterizer in /usr/bin.
// Leans on POSIX spawning, zlib for the map's layers and Google Benchmark.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "quarrow_platform/files/Files.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path ownDirectory() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

fs::path toolsDirectory() {
  if (const char* dir = std::getenv("QUARROW_TOOLS_DIR"); dir != nullptr && *dir != '\0') return dir;
  return ownDirectory();
}

struct Run {
  bool ok = false;
  double seconds = 0;
  long peakKiB = 0;
  double cpuSeconds = 0;
};

// Runs `argv` under process_peak, which writes what it measured to `report`.
Run run(const std::vector<std::string>& argv, const fs::path& report,
        const std::vector<std::string>& extraEnvironment = {}) {
  const std::string peak = (ownDirectory() / "process_peak").string();
  std::vector<char*> args{const_cast<char*>(peak.c_str())};
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> environment(extraEnvironment);
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& e : environment) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Run result;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return result;
  std::FILE* in = std::fopen(report.c_str(), "r");
  if (in == nullptr) return result;
  result.ok = std::fscanf(in, "%lf %ld %lf", &result.seconds, &result.peakKiB, &result.cpuSeconds) == 3;
  std::fclose(in);
  return result;
}

std::string base64(const std::string& bytes) {
  static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t n = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16 |
                            std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += digits[(n >> shift) & 63];
  }
  if (i < bytes.size()) {
    const std::uint32_t n = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16 |
                            (i + 1 < bytes.size() ? std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8 : 0);
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

struct Maps {
  fs::path dir;  // empty when they could not be written
  Maps() {
    dir = fs::temp_directory_path() / ("tiltmaze-bench-processes-" + std::to_string(::getpid()));
    std::uint32_t seed = 2025;
    auto next = [&seed] {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      return seed;
    };
    // 64 x 64, two layers as plain lists, one tileset: what a game's level file is like.
    std::string json = R"({"width":64,"height":64,"tilewidth":32,"tileheight":32,"orientation":"orthogonal",)"
                       R"("renderorder":"right-down","version":"1.2","type":"map","infinite":false,"layers":[)";
    for (int layer = 1; layer <= 2; ++layer) {
      json += std::string(layer > 1 ? "," : "") + R"({"type":"tilelayer","name":"layer)" + std::to_string(layer) +
              R"(","id":)" + std::to_string(layer) +
              R"(,"width":64,"height":64,"x":0,"y":0,"opacity":1,"visible":true,"data":[)";
      for (int i = 0; i < 64 * 64; ++i) {
        const std::uint32_t r = next();
        json += (i ? "," : "") + std::to_string(r % 10 == 0 ? 0 : 1 + (r >> 8) % 8);
      }
      json += "]}";
    }
    json += R"(],"tilesets":[{"firstgid":1,"name":"tiles","image":"tiles.png","imagewidth":256,"imageheight":32,)"
            R"("tilewidth":32,"tileheight":32,"margin":0,"spacing":0,"tilecount":8,"columns":8}]})";
    // 1024 x 1024 as Tiled saves it: two zlib layers, 30 % of the cells empty, a tenth
    // flipped across and a tenth down, the second layer at opacity 0.7.
    std::string tmx =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.10\" orientation=\"orthogonal\" "
        "renderorder=\"right-down\" width=\"1024\" height=\"1024\" tilewidth=\"32\" tileheight=\"32\" "
        "infinite=\"0\">\n <tileset firstgid=\"1\" name=\"tiles\" tilewidth=\"32\" tileheight=\"32\" "
        "tilecount=\"8\" columns=\"8\">\n  <image source=\"tiles.png\" width=\"256\" height=\"32\"/>\n </tileset>\n";
    for (int layer = 1; layer <= 2; ++layer) {
      std::string raw(std::size_t{1024} * 1024 * 4, '\0');
      for (std::size_t i = 0; i < 1024 * 1024; ++i) {
        const std::uint32_t r = next();
        std::uint32_t gid = r % 10 < 3 ? 0 : 1 + (r >> 8) % 8;
        if (gid != 0 && (r >> 16) % 10 == 0) gid |= 0x80000000u;
        if (gid != 0 && (r >> 16) % 10 == 1) gid |= 0x40000000u;
        for (int b = 0; b < 4; ++b) raw[i * 4 + b] = static_cast<char>(gid >> (8 * b));
      }
      uLongf size = compressBound(static_cast<uLong>(raw.size()));
      std::string packed(size, '\0');
      compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION);
      packed.resize(size);
      tmx += " <layer id=\"" + std::to_string(layer) + "\" name=\"layer" + std::to_string(layer) +
             "\" width=\"1024\" height=\"1024\"" + (layer == 2 ? " opacity=\"0.7\"" : "") +
             ">\n  <data encoding=\"base64\" compression=\"zlib\">" + base64(packed) + "</data>\n </layer>\n";
    }
    tmx += "</map>\n";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!platform::files::writeTextAtomic(dir / "small.json", json) ||
        !platform::files::writeTextAtomic(dir / "whole.tmx", tmx) ||
        !fs::copy_file(fs::path(TILTMAZE_ASSETS_DIR) / "maps/tiles.png", dir / "tiles.png", ec))
      dir.clear();
  }
  ~Maps() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

const Maps& maps() {
  static Maps all;
  return all;
}

void timeRuns(benchmark::State& state, const std::vector<std::string>& argv,
              const std::vector<std::string>& environment = {}) {
  if (maps().dir.empty()) {
    state.SkipWithError("could not write the maps");
    return;
  }
  std::error_code ec;
  if (!fs::exists(argv[0], ec)) {
    state.SkipWithError(("no program at " + argv[0]).c_str());
    return;
  }
  long peak = 0;
  double cpu = 0;
  for (auto _ : state) {
    const Run r = run(argv, maps().dir / "report.txt", environment);
    if (!r.ok) {
      state.SkipWithError((argv[0] + " failed").c_str());
      return;
    }
    state.SetIterationTime(r.seconds);
    peak = std::max(peak, r.peakKiB);
    cpu += r.cpuSeconds;
  }
  state.counters["peakKiB"] = static_cast<double>(peak);
  state.counters["cpuMs"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
}

void BM_inspectProcess(benchmark::State& state) {
  timeRuns(state, {(toolsDirectory() / "quarrow").string(), "inspect", "small.json", "--base", maps().dir.string(),
                   "--resources", maps().dir.string()});
}

void BM_readFloorProcess(benchmark::State& state) {
  timeRuns(state, {(toolsDirectory() / "map_read_floor").string(), (maps().dir / "small.json").string()});
}

void BM_renderWholeMapProcess(benchmark::State& state) {
  timeRuns(state,
           {(toolsDirectory() / "quarrow").string(), "render", "whole.tmx", "--base", maps().dir.string(),
            "--resources", maps().dir.string(), "--scale", "0.25", "--out", (maps().dir / "quarrow.png").string()});
}

void BM_tmxrasterizerProcess(benchmark::State& state) {
  timeRuns(state,
           {"/usr/bin/tmxrasterizer", "--scale", "0.25", (maps().dir / "whole.tmx").string(),
            (maps().dir / "tmxrasterizer.png").string()},
           {"QT_QPA_PLATFORM=offscreen"});
}

}  // namespace

BENCHMARK(BM_readFloorProcess)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_inspectProcess)->UseManualTime()->Unit(benchmark::kMillisecond);
// Seconds each: a few iterations only.
BENCHMARK(BM_tmxrasterizerProcess)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_renderWholeMapProcess)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
