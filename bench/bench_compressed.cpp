// Loading maps whose tile layers are base64 text of zlib streams (Tiled's default for
// TMX, an option for JSON), against the floor of the same work done with nothing
// around it: a plain base64 decode of each layer's text and zlib's `uncompress` into
// the layer's cells. The maps hold two tile layers and a tileset, no objects, so that
// what the load adds over the floor is the file, the record and the decoders.
// Leans on quarrow::core::loadMap, zlib and Google Benchmark.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Quarrow/quarrow_core/core.hpp"
#include "quarrow_platform/files/Files.hpp"

namespace {

namespace fs = std::filesystem;

constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::vector<unsigned char>& bytes) {
  std::string s;
  s.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    for (int k = 18; k >= 0; k -= 6) s += kDigits[(v >> k) & 63];
  }
  if (i < bytes.size()) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16 | (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0);
    s += kDigits[(v >> 18) & 63];
    s += kDigits[(v >> 12) & 63];
    s += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    s += '=';
  }
  return s;
}

struct CompressedMap {
  fs::path dir;                    // map.json and map.tmx, or empty when they could not be written
  std::vector<std::string> texts;  // each layer's base64 text
  std::size_t cells = 0;           // per layer
  std::uint64_t gidSum = 0;        // over both layers
  std::size_t jsonBytes = 0;
};

// Two layers of N x N cells, gids as in the plain maps' benchmarks (small, mostly
// non-zero, varied), compressed at zlib's default level as Tiled does.
CompressedMap makeMaps(int n) {
  CompressedMap m;
  m.cells = static_cast<std::size_t>(n) * n;
  std::uint32_t seed = 777u + static_cast<std::uint32_t>(n);
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  for (int layer = 0; layer < 2; ++layer) {
    std::vector<unsigned char> raw(m.cells * 4);
    for (std::size_t i = 0; i < m.cells; ++i) {
      std::uint32_t r = next();
      std::uint32_t gid = r % 10 == 0 ? 0 : 1 + (r >> 8) % 96;
      m.gidSum += gid;
      for (int b = 0; b < 4; ++b) raw[i * 4 + b] = static_cast<unsigned char>(gid >> (8 * b));
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(size);
    if (compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
      return m;
    packed.resize(size);
    m.texts.push_back(base64(packed));
  }
  const std::string w = std::to_string(n);
  std::string json = "{\"width\":" + w + ",\"height\":" + w +
                     ",\"tilewidth\":32,\"tileheight\":32,\"orientation\":\"orthogonal\",\"renderorder\":"
                     "\"right-down\",\"version\":\"1.2\",\"type\":\"map\",\"infinite\":false,\"layers\":[";
  std::string tmx =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.10\" orientation=\"orthogonal\" "
      "renderorder=\"right-down\" width=\"" +
      w + "\" height=\"" + w +
      "\" tilewidth=\"32\" tileheight=\"32\" infinite=\"0\">\n <tileset firstgid=\"1\" "
      "name=\"tiles\" tilewidth=\"32\" tileheight=\"32\" tilecount=\"96\" columns=\"12\">\n  <image "
      "source=\"tiles.png\" width=\"384\" height=\"256\"/>\n </tileset>\n";
  for (int layer = 0; layer < 2; ++layer) {
    const std::string name = "layer" + std::to_string(layer + 1);
    json += std::string(layer ? "," : "") + "{\"type\":\"tilelayer\",\"name\":\"" + name +
            "\",\"id\":" + std::to_string(layer + 1) + ",\"width\":" + w + ",\"height\":" + w +
            ",\"x\":0,\"y\":0,\"opacity\":1,\"visible\":true,\"encoding\":\"base64\",\"compression\":\"zlib\","
            "\"data\":\"" +
            m.texts[layer] + "\"}";
    tmx += " <layer id=\"" + std::to_string(layer + 1) + "\" name=\"" + name + "\" width=\"" + w + "\" height=\"" + w +
           "\">\n  <data encoding=\"base64\" compression=\"zlib\">\n   " + m.texts[layer] + "\n  </data>\n </layer>\n";
  }
  json +=
      "],\"tilesets\":[{\"firstgid\":1,\"name\":\"tiles\",\"image\":\"tiles.png\",\"imagewidth\":384,"
      "\"imageheight\":256,\"tilewidth\":32,\"tileheight\":32,\"margin\":0,\"spacing\":0,\"tilecount\":96,"
      "\"columns\":12}]}";
  tmx += "</map>\n";
  m.jsonBytes = json.size();
  m.dir = fs::temp_directory_path() / ("tiltmaze-bench-b64z-" + std::to_string(::getpid())) / w;
  if (!platform::files::writeTextAtomic(m.dir / "map.json", json) ||
      !platform::files::writeTextAtomic(m.dir / "map.tmx", tmx))
    m.dir.clear();
  return m;
}

class Maps {
 public:
  ~Maps() {
    std::error_code ec;
    if (!maps_.empty()) fs::remove_all(maps_.begin()->second.dir.parent_path(), ec);
  }
  const CompressedMap& get(int n) {
    auto it = maps_.find(n);
    if (it == maps_.end()) it = maps_.emplace(n, makeMaps(n)).first;
    return it->second;
  }

 private:
  std::map<int, CompressedMap> maps_;
};

Maps& maps() {
  static Maps all;
  return all;
}

// The sum of a loaded layer's gids, so that a load that skipped work would show.
std::uint64_t gidSum(const platform::Value& record) {
  std::uint64_t sum = 0;
  const platform::Table* layers = record.get("layers").asTable();
  if (layers == nullptr) return 0;
  for (const platform::Value& layer : layers->positional()) {
    const platform::Table* data = layer.get("data").asTable();
    if (data == nullptr) continue;
    for (const platform::Value& gid : data->positional()) sum += static_cast<std::uint64_t>(gid.asNumber());
  }
  return sum;
}

void loadCompressed(benchmark::State& state, const char* file) {
  const CompressedMap& map = maps().get(static_cast<int>(state.range(0)));
  if (map.dir.empty() || map.texts.size() != 2) {
    state.SkipWithError("could not make the map files");
    return;
  }
  try {
    if (gidSum(quarrow::core::loadMap(file, map.dir).mapData) != map.gidSum) {
      state.SkipWithError("the loaded cells are not the map's");
      return;
    }
    for (auto _ : state) {
      quarrow::core::LoadedMap loaded = quarrow::core::loadMap(file, map.dir);
      benchmark::DoNotOptimize(loaded);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * map.cells * 2));
}

void BM_loadMapB64z(benchmark::State& state) { loadCompressed(state, "map.json"); }
void BM_loadTmxB64z(benchmark::State& state) { loadCompressed(state, "map.tmx"); }

// The floor: each layer's text through a plain table-driven base64 decode (one table
// look-up per character, no white space or padding rules), then zlib's one-call
// `uncompress` into the layer's cells, made afresh as a load makes them.
void BM_b64zFloor(benchmark::State& state) {
  const CompressedMap& map = maps().get(static_cast<int>(state.range(0)));
  if (map.texts.size() != 2) {
    state.SkipWithError("could not make the maps");
    return;
  }
  std::array<std::uint8_t, 256> table{};
  table.fill(0xFF);
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kDigits[i])] = static_cast<std::uint8_t>(i);
  std::uint64_t sum = 0;
  for (auto _ : state) {
    sum = 0;
    for (const std::string& text : map.texts) {
      std::vector<unsigned char> packed(text.size() / 4 * 3);
      std::size_t out = 0;
      std::uint32_t bits = 0;
      int count = 0;
      for (char c : text) {
        std::uint8_t d = table[static_cast<unsigned char>(c)];
        if (d == 0xFF) break;  // the padding
        bits = bits << 6 | d;
        if (++count == 4) {
          packed[out++] = static_cast<unsigned char>(bits >> 16);
          packed[out++] = static_cast<unsigned char>(bits >> 8);
          packed[out++] = static_cast<unsigned char>(bits);
          bits = 0;
          count = 0;
        }
      }
      if (count == 2) packed[out++] = static_cast<unsigned char>(bits >> 4);
      if (count == 3) {
        packed[out++] = static_cast<unsigned char>(bits >> 10);
        packed[out++] = static_cast<unsigned char>(bits >> 2);
      }
      std::vector<std::uint32_t> cells(map.cells);
      uLongf size = static_cast<uLongf>(map.cells * 4);
      if (uncompress(reinterpret_cast<Bytef*>(cells.data()), &size, packed.data(), static_cast<uLong>(out)) != Z_OK ||
          size != map.cells * 4) {
        state.SkipWithError("uncompress refused the layer");
        return;
      }
      sum += cells[map.cells / 2];
      benchmark::DoNotOptimize(cells.data());
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * map.cells * 2));
}

}  // namespace

BENCHMARK(BM_b64zFloor)->Arg(64)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_loadMapB64z)->Arg(64)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_loadTmxB64z)->Arg(64)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);
