// JSON reading speed on a generated N x N map: simdjson's DOM parse and nlohmann::json as
// yardsticks, then our decoder (on-demand and DOM variants) and the whole map load.
// Leans on platform/json, quarrow::core::loadMap, simdjson, nlohmann::json, Google Benchmark.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <simdjson.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "Quarrow/quarrow_core/core.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/json/Json.hpp"

namespace {

namespace fs = std::filesystem;

// A map of N x N cells: two tile layers with plain data lists, an object layer with
// 1000 objects, one tileset. Gids are small, mostly non-zero and varied.
std::string makeMap(int n) {
  // The seed depends only on n, so each run measures the same text for a given size.
  std::uint32_t seed = 12345u + static_cast<std::uint32_t>(n);
  // A xorshift generator. Its state must not be zero, since zero would yield zero for ever; the
  // offset in the seed keeps it away from that for the sizes used here.
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  std::string s;
  // Allows 4 characters a cell for two layers, where a gid and its comma need at most 3, plus room
  // for the objects, so the string need not keep growing.
  s.reserve(static_cast<std::size_t>(n) * n * 2 * 4 + 300000);
  s += "{\"width\":" + std::to_string(n) + ",\"height\":" + std::to_string(n) +
       ",\"tilewidth\":32,\"tileheight\":32,\"orientation\":\"orthogonal\",\"renderorder\":\"right-down\","
       "\"version\":\"1.2\",\"type\":\"map\",\"infinite\":false,\"nextobjectid\":1001,"
       "\"properties\":{\"gravity\":\"9.8\",\"theme\":\"frog\"},\"layers\":[";
  for (int layer = 0; layer < 2; ++layer) {
    s += "{\"type\":\"tilelayer\",\"name\":\"layer" + std::to_string(layer + 1) +
         "\",\"id\":" + std::to_string(layer + 1) + ",\"width\":" + std::to_string(n) +
         ",\"height\":" + std::to_string(n) +
         ",\"x\":0,\"y\":0,\"opacity\":1,\"visible\":true,\"properties\":{\"physics:enabled\":\"true\"},\"data\":[";
    for (long i = 0; i < static_cast<long>(n) * n; ++i) {
      if (i) s += ',';
      std::uint32_t r = next();
      // About one cell in ten is empty; the others get gids 1 to 96, the range of the one tileset.
      // For r = 2561, r % 10 is 1 and r >> 8 is 10, so the gid is 11.
      s += std::to_string(r % 10 == 0 ? 0 : 1 + (r >> 8) % 96);
    }
    s += "]},";
  }
  s += "{\"type\":\"objectgroup\",\"name\":\"things\",\"id\":3,\"visible\":true,\"opacity\":1,\"objects\":[";
  for (int i = 0; i < 1000; ++i) {
    if (i) s += ',';
    // One draw supplies all the fields of an object, with shifts so that x and y use different
    // bits. Positions stay below the map's pixel size: for n = 256 the modulus is 8192, and x is
    // at most 8191.5. The ".5" gives the parsers fractions to read as well.
    std::uint32_t r = next();
    s += "{\"id\":" + std::to_string(i + 1) + ",\"name\":\"thing" + std::to_string(i) + "\",\"type\":\"" +
         (r % 2 ? "wall" : "hole") + "\",\"x\":" + std::to_string(r % (32 * n)) +
         ".5,\"y\":" + std::to_string((r >> 7) % (32 * n)) + ",\"width\":" + std::to_string(8 + r % 64) +
         ",\"height\":" + std::to_string(8 + (r >> 3) % 64) +
         ",\"rotation\":0,\"visible\":true,\"properties\":{\"physics:enabled\":\"true\",\"physics:bodyType\":"
         "\"static\",\"score\":\"" +
         std::to_string(r % 100) + "\"}}";
  }
  // The sizes must agree with the gids above: 384 / 32 is 12 columns and 256 / 32 is 8 rows, hence
  // 96 tiles.
  s += "]}],\"tilesets\":[{\"firstgid\":1,\"name\":\"tiles\",\"image\":\"tiles.png\",\"imagewidth\":384,"
       "\"imageheight\":256,\"tilewidth\":32,\"tileheight\":32,\"margin\":0,\"spacing\":0,\"tilecount\":96,"
       "\"columns\":12}]}";
  return s;
}

// The same map in the forms the benchmarks need: plain text, a copy with the spare bytes simdjson
// requires after the end, and a directory holding map.json. An empty dir means the file could not
// be written.
struct MapFile {
  fs::path dir;
  std::string text;
  simdjson::padded_string padded;
};

// The maps, made once per size and written to a temporary directory that goes away at exit.
class MapFiles {
 public:
  // The error_code form of remove_all reports a failed removal without throwing, which matters in
  // a destructor.
  ~MapFiles() {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  // Makes a map on first request and returns the same one afterwards. The references stay valid
  // when other sizes are added, because std::map does not move its elements.
  const MapFile& get(int n) {
    auto it = maps_.find(n);
    if (it != maps_.end()) return it->second;
    // The process id keeps benchmarks running at the same time out of each other's directories.
    if (root_.empty()) root_ = fs::temp_directory_path() / ("tiltmaze-bench-json-" + std::to_string(::getpid()));
    MapFile& file = maps_[n];
    file.dir = root_ / std::to_string(n);
    file.text = makeMap(n);
    file.padded = simdjson::padded_string(file.text);
    // A failed write affects only BM_loadMap, which tests for the empty dir; the others work from
    // memory.
    if (!platform::files::writeTextAtomic(file.dir / "map.json", file.text)) file.dir.clear();
    return file;
  }

 private:
  fs::path root_;
  std::map<int, MapFile> maps_;
};

// A local static is built at the first call and destroyed at normal exit, which is when the
// directory is removed.
MapFiles& mapFiles() {
  static MapFiles files;
  return files;
}

void BM_simdjsonParse(benchmark::State& state) {
  const MapFile& map = mapFiles().get(static_cast<int>(state.range(0)));
  // Kept outside the loop so its buffers are reused, and so iterations after the first need not
  // allocate them again. The parsed root points into the parser and is replaced by the next parse.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    // The error code converts to true on failure, so the branch is the refusal.
    if (parser.parse(map.padded).get(root)) {
      state.SkipWithError("simdjson refused the map");
      break;
    }
    benchmark::DoNotOptimize(root);
  }
  // Counts the text without simdjson's padding, as the other benchmarks do, so the bytes per
  // second can be compared directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * map.text.size()));
}

void BM_nlohmannParse(benchmark::State& state) {
  const MapFile& map = mapFiles().get(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The tree is built and destroyed within each iteration, so the time includes freeing it. Bad
    // input would throw here.
    nlohmann::json root = nlohmann::json::parse(map.text);
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * map.text.size()));
}

void BM_decode(benchmark::State& state) {
  const MapFile& map = mapFiles().get(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    platform::Value root = platform::json::decode(map.text);
    // Any result other than a table counts as a refusal, because the root of a map is a JSON
    // object.
    if (!root.isTable()) {
      state.SkipWithError("decode refused the map");
      break;
    }
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * map.text.size()));
}

// A record of 80,000 distinct 16-byte keys: random ones (0), or ones made to share the
// low 18 bits of the key table's former unkeyed hash, so that they would all probe from
// one slot (1): the keyed hash reads both alike.
std::string keyRecord(bool colliding) {
  const char* digits = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text = "{";
  std::uint64_t random = 88172645463325252ull;
  for (std::uint64_t n = 0, made = 0; made < 80000; ++n) {
    unsigned char key[16];
    std::uint64_t rest = n;
    for (int i = 0; i < 8; ++i, rest /= 62) key[i] = static_cast<unsigned char>(digits[rest % 62]);
    std::uint64_t last = 0;
    if (colliding) {
      std::uint64_t first;
      std::memcpy(&first, key, 8);
      const std::uint64_t h = (first ^ 16) * 0x9E3779B97F4A7C15ull;
      last = ((h ^ (h >> 29) ^ 0x123456789ABCDull) & ((std::uint64_t{1} << 50) - 1)) | std::uint64_t{'k'} << 56 |
             std::uint64_t{0x10} << 50;
      if ((last & 0x8080808080808080ull) != 0) continue;
    } else {
      for (int i = 0; i < 8; ++i) {
        random ^= random << 13, random ^= random >> 7, random ^= random << 17;
        last |= std::uint64_t{static_cast<unsigned char>(digits[random % 62])} << (8 * i);
      }
    }
    std::memcpy(key + 8, &last, 8);
    text += made == 0 ? "\"" : ",\"";
    for (unsigned char c : key) {
      char escaped[8];
      if (c < 0x20 || c == '"' || c == '\\') {
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        text += escaped;
      } else {
        text += static_cast<char>(c);
      }
    }
    text += "\":0";
    ++made;
  }
  return text + "}";
}

void BM_decodeKeys(benchmark::State& state) {
  const std::string text = keyRecord(state.range(0) != 0);
  for (auto _ : state) {
    platform::Value root = platform::json::decode(text);
    if (!root.isTable()) {
      state.SkipWithError("decode refused the record");
      break;
    }
    benchmark::DoNotOptimize(root);
  }
}

void BM_decodeDom(benchmark::State& state) {
  const MapFile& map = mapFiles().get(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Same text and same check as BM_decode, so the difference between the two timings comes from
    // the decoder variant.
    platform::Value root = platform::json::decodeWithDom(map.text);
    if (!root.isTable()) {
      state.SkipWithError("decodeWithDom refused the map");
      break;
    }
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * map.text.size()));
}

// Page faults the calling thread has taken so far: each is a page of memory the system
// had to find (and zero) for the first time in this process, or a file page mapped in.
long threadPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

void BM_loadMap(benchmark::State& state) {
  const MapFile& map = mapFiles().get(static_cast<int>(state.range(0)));
  if (map.dir.empty()) {
    state.SkipWithError("could not write the map file");
    return;
  }
  const long faultsBefore = threadPageFaults();
  for (auto _ : state) {
    try {
      quarrow::core::LoadedMap loaded = quarrow::core::loadMap("map.json", map.dir);
      benchmark::DoNotOptimize(loaded);
    } catch (const std::exception&) {
      state.SkipWithError("loadMap failed");
      break;
    }
  }
  state.counters["pageFaults"] =
      benchmark::Counter(static_cast<double>(threadPageFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * map.text.size()));
}

// The load a user who opens a map pays for: the first one of a process. Each iteration
// loads in a state as fresh as a new process's: on a thread of its own (so the decoder's
// per-thread parser and buffers start empty), after the heap has been given back to the
// system (malloc_trim), so every page the load uses comes fresh from the system; the
// record of the previous iteration is dropped beforehand, untimed. The file was written
// and synced when the sizes were set up, as a map a user opens was saved long before.
// `idle` waits that long before each load, untimed: memory given back to the system goes
// cold meanwhile (on a virtual machine the host takes the pages back; huge pages must be
// put together again), as for a game that opens a map after a while of doing little.
// What a first load pays beyond a tenth one is fresh memory: every page of the record
// that the heap cannot hand back again is one the system finds and zeroes, at a fault
// per 4 KiB page or, for large cell lists, in one request for all their pages. (Huge
// pages would save most of that, while the system has some at hand; after an idle
// while on a virtual machine with free page reporting they are the memory the host
// took back, and cost several times more.) The smaller the record, the less of it:
// tile data at 4 bytes a cell and the file mapped rather than copied.
// pageFaults counts them per load.
void loadFirst(benchmark::State& state, std::chrono::milliseconds idle) {
  const MapFile& map = mapFiles().get(static_cast<int>(state.range(0)));
  if (map.dir.empty()) {
    state.SkipWithError("could not write the map file");
    return;
  }
  std::optional<quarrow::core::LoadedMap> loaded;
  bool failed = false;
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    loaded.reset();
    malloc_trim(0);
    std::this_thread::sleep_for(idle);
    state.ResumeTiming();
    std::thread([&] {
      const long before = threadPageFaults();
      try {
        loaded = quarrow::core::loadMap("map.json", map.dir);
      } catch (const std::exception&) {
        failed = true;
      }
      faults += threadPageFaults() - before;
    }).join();
    if (failed) {
      state.SkipWithError("loadMap failed");
      break;
    }
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["pageFaults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * map.text.size()));
}

void BM_loadMapFirst(benchmark::State& state) { loadFirst(state, std::chrono::milliseconds(0)); }

void BM_loadMapFirstIdle(benchmark::State& state) { loadFirst(state, std::chrono::seconds(3)); }

}  // namespace

BENCHMARK(BM_simdjsonParse)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nlohmannParse)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decodeDom)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decodeKeys)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_loadMap)->Arg(256)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
// The load runs on a thread of its own: wall-clock time.
BENCHMARK(BM_loadMapFirst)->Arg(256)->Arg(2048)->Arg(4096)->UseRealTime()->Unit(benchmark::kMillisecond);
// Three seconds of waiting per iteration: a few iterations only.
BENCHMARK(BM_loadMapFirstIdle)->Arg(2048)->Arg(4096)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
