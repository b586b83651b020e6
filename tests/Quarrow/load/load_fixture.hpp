// Shared set-up of the map loading tests: console capture, a scratch resource
// directory, the test data directory, and the exact error lines tellwick writes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/load/lua_loader.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/files/Files.hpp"

namespace loadtest {

namespace fs = std::filesystem;

inline const fs::path kData = fs::path(TEST_DATA_DIR) / "load";

// The two console lines of tellwick::error, written as one line with a break.
inline std::string errorLine(const std::string& message) {
  const std::string E = "\x1b";
  return E + "[31m" + E + "[1m" + "Error: " + message + "\n(aborting)" + E + "[30m" + E + "[0m";
}

// A message as tellwick shows it: backquoted spans in the code colour.
inline std::string coded(const std::string& message) {
  return quarrow::tellwick::applyCodeTags(message, quarrow::tellwick::ERROR_STYLE);
}

struct LoadTest : ::testing::Test {
  void SetUp() override {
    savedResources = platform::files::resourceDirectory();
    savedLimits = quarrow::lua_loader::defaultLimits();
    quarrow::screen::reset();
    quarrow::tellwick::resetIndent();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    scratch = fs::temp_directory_path() / ("quarrow_load_" + std::string(info->test_suite_name()) + "_" + info->name() +
                                           "_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
  }
  void TearDown() override {
    platform::files::setResourceDirectory(savedResources);
    quarrow::lua_loader::setDefaultLimits(savedLimits);
    quarrow::screen::reset();
    fs::remove_all(scratch);
  }

  void write(const std::string& relative, const std::string& text) {
    fs::path p = scratch / relative;
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(platform::files::writeTextAtomic(p, text));
  }

  // Runs `fn`, which must stop with the engine error whose console line says `message`.
  void expectError(const std::function<void()>& fn, const std::string& message) {
    console.clear();
    EXPECT_THROW(fn(), quarrow::EngineError) << message;
    ASSERT_EQ(console.lines().size(), 1u) << message;
    EXPECT_EQ(console.lines()[0], errorLine(coded(message)));
  }

  platform::console::Capture console;
  fs::path scratch;
  fs::path savedResources;
  quarrow::lua_loader::Limits savedLimits;
};

}  // namespace loadtest
