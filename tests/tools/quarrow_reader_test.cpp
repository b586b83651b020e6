// `quarrow` only reads maps: it must not link the window, fonts, sound, picture codecs,
// physics or Lua, which `quarrow-full` (beside it) brings for building, rendering and
// Lua maps, nor the C and XML libraries as shared ones where the build found their
// archives. Held by the libraries the program names for the loader, read with readelf.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

std::string output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) text.append(buf.data(), n);
    pclose(pipe);
  }
  return text;
}

}  // namespace

TEST(QuarrowReader, LinksNothingButWhatReadingNeeds) {
  const std::string needed = output("readelf -d '" + std::string(QUARROW_TOOL) + "' 2>/dev/null");
  if (needed.find("NEEDED") == std::string::npos) GTEST_SKIP() << "readelf could not read " << QUARROW_TOOL;
  EXPECT_NE(needed.find("libsimdjson"), std::string::npos) << "the libraries were not read:\n" << needed;
  for (const char* library : {"libSDL2", "liblua", "libbox2d", "libpng", "libfreetype"})
    EXPECT_EQ(needed.find(library), std::string::npos) << library << " is linked:\n" << needed;
  // The libraries the build found archives of come from those, not from shared ones.
  std::istringstream archives(QUARROW_READER_ARCHIVES);
  for (std::string library; archives >> library;)
    EXPECT_EQ(needed.find("[" + library + ".so"), std::string::npos) << library << ".so is linked:\n" << needed;
  const std::filesystem::path full = std::filesystem::path(QUARROW_TOOL).parent_path() / "quarrow-full";
  EXPECT_TRUE(std::filesystem::exists(full)) << "quarrow hands building and rendering to " << full;
}
