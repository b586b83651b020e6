// The property-language reference (docs/properties.md) names everything the
// engine reads: the names are taken from the sources themselves, so a prefix,
// key or setting added to the engine without a line in the reference fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "Quarrow/quarrow_core/misc/settings.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = fs::path(TEST_DATA_DIR) / ".." / "..";

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every first group of `pattern` in the file.
std::set<std::string> found(const fs::path& file, const std::string& pattern) {
  std::set<std::string> out;
  const std::string text = readAll(file);
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    out.insert((*it)[1].str());
  return out;
}

TEST(PropertyReference, EveryNameTheEngineReadsIsDocumented) {
  const std::string doc = readAll(kRoot / "docs" / "properties.md");
  ASSERT_FALSE(doc.empty()) << "docs/properties.md is missing";
  std::set<std::string> names;
  auto add = [&](const std::set<std::string>& more) { names.insert(more.begin(), more.end()); };
  const fs::path engine = kRoot / "Quarrow" / "quarrow_core";
  // Name prefixes and value forms of the property language.
  add(found(engine / "misc" / "functions.cpp", R"re(startsWith\((?:name|text), "([^"]+)"\))re"));
  // Marks such as !inactive! and !isSprite!, anywhere in the engine.
  for (const auto& entry : fs::recursive_directory_iterator(engine))
    if (entry.path().extension() == ".cpp") {
      add(found(entry.path(), R"re("(![A-Za-z]+!)")re"));
      // Layer fields the engine reads.
      add(found(entry.path(), R"re(field\("([A-Za-z][A-Za-z_]*)"\))re"));
    }
  // Body parameters, as the physics world reads a part.
  const fs::path physics = kRoot / "platform" / "physics" / "Physics.cpp";
  add(found(physics, R"re(get\(std::string_view\("([A-Za-z]+)"\)\))re"));
  add(found(physics, R"re(readNumber\(t, "([A-Za-z]+)")re"));
  // The settings.
  for (const std::string& key : quarrow::settings::keys()) names.insert(key);
  ASSERT_GT(names.size(), 30u);  // the scans found what they look for
  for (const std::string& name : names) {
    // Prefixes are documented with their key (`physics:KEY`), a prefix read before
    // a number with the number (`physicsN:KEY`).
    const bool numbered = name == "physics";
    const std::string written = name.back() == ':' ? name + "KEY" : numbered ? name + "N:KEY" : name;
    EXPECT_NE(doc.find("`" + written + "`"), std::string::npos) << "`" << written << "` is not in docs/properties.md";
  }
}

}  // namespace
