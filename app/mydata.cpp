// The progress store. Leans on the platform's files (documents directory, atomic
// writes), the display tree (the score text) and the console.
#include "mydata.hpp"

#include <cctype>
#include <climits>
#include <cstdio>
#include <memory>

#include "config.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/files/SmallFile.hpp"

namespace app::mydata {

using namespace platform;

namespace {
std::unique_ptr<Store> theStore;
// The file holds one whole number; anything much longer is not a progress file,
// and is not worth reading to find that out.
constexpr std::size_t kProgressFileCap = 4096;
}  // namespace

InitOptions gameOptions() {
  InitOptions o;
  o.fontSize = 20;
  o.font = "Helvetica";
  o.x = config::kCenterX;
  o.y = 20;
  o.maxDigits = 7;
  o.leadingZeros = true;
  o.filename = "scorefile.txt";
  return o;
}

Store& store() {
  if (!theStore) theStore = std::make_unique<Store>();
  return *theStore;
}

void reset() {
  if (theStore && theStore->scoreText) theStore->scoreText->removeSelf();
  theStore.reset();
}

std::string Store::formatted(int value) const {
  // The format is built by init from a digit count alone, never from outside text.
  const std::string& f = format ? *format : std::string("%6d");
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, f.c_str(), value);
  return buffer;
}

Ref<Text> Store::init(const InitOptions& options) {
  double fontSize = options.fontSize.value_or(24);
  std::string font = options.font.value_or(std::string(kSystemFontBold));
  double x = options.x.value_or(Stage::current().contentCenterX());
  double y = options.y.value_or(fontSize * 0.5);
  int maxDigits = std::clamp(options.maxDigits.value_or(6), 1, 32);
  bool leadingZeros = options.leadingZeros.value_or(false);
  filename = options.filename.value_or("scorefile.txt");
  format = "%" + std::string(leadingZeros ? "0" : "") + std::to_string(maxDigits) + "d";
  if (scoreText) scoreText->removeSelf();
  scoreText = display::newText(nullptr, formatted(0), x, y, font, fontSize);
  return scoreText;
}

void Store::set(int value) {
  levelscore = value;
  if (scoreText) scoreText->setText(formatted(levelscore));
}

void Store::add(int amount) {
  long long next = static_cast<long long>(levelscore) + amount;
  levelscore = static_cast<int>(std::clamp<long long>(next, INT_MIN, INT_MAX));
  if (scoreText) scoreText->setText(formatted(levelscore));
}

bool Store::save() {
  std::string name = filename.value_or("scorefile.txt");
  if (!files::writeTextAtomic(files::documentsDirectory() / name, std::to_string(levelscore))) {
    console::writeLine("Could not write scores to \t" + name + "\t.");
    if (!unsaved || levelscore > *unsaved) unsaved = levelscore;
    return false;
  }
  unsaved.reset();
  return true;
}

std::optional<int> Store::load() const {
  std::string name = filename.value_or("scorefile.txt");
  // A pipe, a device or an oversized file in its place counts as no file.
  std::optional<std::string> text = files::readSmallFile(files::documentsDirectory() / name, kProgressFileCap);
  if (!text) {
    console::writeLine("Could not read scores from \t" + name + "\t.");
    return std::nullopt;
  }
  return parseScore(*text);
}

std::optional<int> parseScore(std::string_view text) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (value < 1LL << 40) value = value * 10 + (c - '0');  // past the int range the value only clamps
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace app::mydata
