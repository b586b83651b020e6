// The floor of a program that only reads a map: it reads a JSON map file whole,
// parses it with simdjson and prints the sum of its tile layers' cells, linking
// nothing else. Compared as a whole process with `quarrow inspect` of the same file:
//   /usr/bin/time -v build/bin/map_read_floor map.json
// Leans on simdjson only.
#include <simdjson.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: map_read_floor MAP.json\n");
    return 2;
  }
  simdjson::dom::parser parser;
  simdjson::dom::element map;
  if (parser.load(argv[1]).get(map)) {
    std::fprintf(stderr, "map_read_floor: %s is not JSON that can be read\n", argv[1]);
    return 1;
  }
  std::uint64_t sum = 0;
  simdjson::dom::array layers;
  if (!map["layers"].get(layers)) {
    for (simdjson::dom::element layer : layers) {
      simdjson::dom::array data;
      if (layer["data"].get(data)) continue;
      for (simdjson::dom::element cell : data) {
        std::uint64_t gid = 0;
        if (!cell.get(gid)) sum += gid;
      }
    }
  }
  std::printf("%llu\n", static_cast<unsigned long long>(sum));
  return 0;
}
