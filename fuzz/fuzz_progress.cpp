// Fuzzes the progress file: the input is what scorefile.txt holds. The store
// reads it as the level select does; the result must be what the reader of the
// text makes of it when the file is within the cap, and nothing (with the
// console line) past it.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "mydata.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/files/Files.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::console::Capture quiet;
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("fuzz_progress_" + std::to_string(::getpid()));
    fs::create_directories(d);
    platform::files::setDocumentsDirectory(d);
    return d;
  }();
  quiet.clear();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::ofstream(dir / "scorefile.txt", std::ios::binary | std::ios::trunc).write(text.data(), text.size());
  app::mydata::Store store;
  const std::optional<int> loaded = store.load();
  const std::optional<int> parsed = app::mydata::parseScore(text);
  const bool refusedLine = std::find(quiet.lines().begin(), quiet.lines().end(),
                                     "Could not read scores from \tscorefile.txt\t.") != quiet.lines().end();
  if (size <= 4096) {  // the store's cap on the progress file
    if (loaded != parsed || refusedLine) std::abort();
  } else if (loaded || !refusedLine) {
    std::abort();
  }
  // What the reader gives back, written as the store writes it, reads back the same.
  if (parsed && app::mydata::parseScore(std::to_string(*parsed)) != parsed) std::abort();
  return 0;
}
