// The progress store and what the level select makes of it: the progress file's
// cases, the score format, open and locked buttons, and the small stars.
#include <fstream>

#include "game_fixture.hpp"

namespace gametest {
namespace {

using ProgressTest = GameTest;

// White space around the number is allowed, anything else beside it makes the text no number at
// all. A whole number too large for an int is held at the nearest end of the range instead of
// being refused.
TEST(ScoreText, ParsesWholeNumbersOnly) {
  struct Case {
    const char* text;
    // Empty means that the text is not a number, which differs from a parsed 0.
    std::optional<int> value;
  } cases[] = {
      {"7", 7},
      {" 26\n", 26},
      {"0", 0},
      {"-3", -3},
      {"+4", 4},
      {"abc", {}},
      {"7x", {}},
      {"7 8", {}},
      {"", {}},
      {"   ", {}},
      {"7.5", {}},
      {"0x10", {}},
      {"-", {}},
      {"99999999999", INT_MAX},
      {"-99999999999999999999999", INT_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(app::mydata::parseScore(c.text), c.value) << '"' << c.text << '"';
}

// Uses a Store of its own, not the game's shared one. The default format pads with spaces to six
// places, the game's with zeros to seven, so 25 shows as 0000025.
TEST_F(ProgressTest, InitFormats) {
  startGame();
  app::mydata::Store store;
  store.init();
  EXPECT_EQ(store.format, "%6d");
  EXPECT_EQ(store.filename, "scorefile.txt");
  EXPECT_EQ(store.scoreText->text(), "     0");
  store.init(app::mydata::gameOptions());
  EXPECT_EQ(store.format, "%07d");
  EXPECT_EQ(store.scoreText->text(), "0000000");
  store.set(25);
  EXPECT_EQ(store.scoreText->text(), "0000025");
  // Counted after the game's format is in use, so the second init has an existing text to replace.
  // A text left alive would raise the count.
  std::size_t objects = h().liveObjects();
  store.init(app::mydata::gameOptions());
  EXPECT_EQ(h().liveObjects(), objects) << "only the latest score text is kept";
}

struct FileCase {
  const char* name;
  const char* content;  // null: no file
  // The highest open level after the start. It is 25 both without a file and with a file that does
  // not hold a whole number.
  int levelscore;
  // True only when there is no file: one with unusable text was still read, so it brings no such
  // line.
  bool readLine;  // the "Could not read scores" line
};

// GameTest is a plain fixture, so the parameter has to come from WithParamInterface.
class ProgressFileTest : public GameTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ProgressFileTest, LevelSelectReadsIt) {
  const FileCase& c = GetParam();
  // The file must be in place before the game starts, because the level select reads it then.
  if (c.content) writeScore(c.content);
  startGame();
  EXPECT_EQ(app::mydata::store().levelscore, c.levelscore);
  EXPECT_EQ(consoleHas("Could not read scores from \tscorefile.txt\t."), c.readLine);
  auto* select = dynamic_cast<app::LevelSelectScene*>(platform::scene::getScene(app::scenes::kLevelSelect));
  ASSERT_NE(select, nullptr);
  for (int n = 1; n <= app::levels::kCount; ++n) {
    // A score of 7 opens levels 1 to 7. 0 and -2 open none, while 26 and INT_MAX open all 25,
    // since n stops at the last level.
    bool open = n <= c.levelscore;
    widget::Button* button = select->levelButton(n);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->isEnabled(), open) << "level " << n;
    // Open and locked levels use different button classes, so the cast succeeds for open ones
    // only.
    EXPECT_EQ(dynamic_cast<widget::ShapeButton*>(button) != nullptr, open) << "level " << n;
    EXPECT_EQ(button->id(), std::to_string(n));
    EXPECT_EQ(button->getLabel(), std::to_string(n));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ProgressFileTest,
                         ::testing::Values(FileCase{"NoFile", nullptr, 25, true}, FileCase{"Seven", "7", 7, false},
                                           FileCase{"AllAndMore", "26", 26, false}, FileCase{"Zero", "0", 0, false},
                                           FileCase{"Negative", "-2", -2, false}, FileCase{"Text", "hello", 25, false},
                                           FileCase{"TrailingJunk", "7abc", 25, false},
                                           FileCase{"Huge", "12345678901234", INT_MAX, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Level 8 is the first locked level and level 7 the last open one, so the two taps check both
// sides of the limit.
TEST_F(ProgressTest, LockedButtonsTakeNoTouch) {
  writeScore("7");
  startGame();
  tap(levelButton(8));
  advance(kEntryMs);
  EXPECT_EQ(current(), app::scenes::kLevelSelect);
  tap(levelButton(7));
  advance(kEntryMs);
  EXPECT_EQ(current(), "7");
}

TEST_F(ProgressTest, WinningTheHighestOpenLevelOpensAndSavesTheNext) {
  writeScore("7");
  startGame();
  enterLevel(3);
  winNow();
  EXPECT_EQ(readScore(), "7") << "a win below the highest open level saves nothing";
  EXPECT_EQ(app::mydata::store().levelscore, 7);
  tap(kDone);
  advance(kEntryMs);
  // Level 7 equals the saved score, so this win moves the limit to 8, unlike the win of level 3
  // above.
  enterLevel(7);
  winNow();
  EXPECT_EQ(readScore(), "8");
  EXPECT_EQ(app::mydata::store().levelscore, 8);
  tap(kDone);
  advance(kEntryMs);
  auto* select = dynamic_cast<app::LevelSelectScene*>(platform::scene::getScene(app::scenes::kLevelSelect));
  ASSERT_NE(select, nullptr);
  EXPECT_TRUE(select->levelButton(8)->isEnabled());
  EXPECT_FALSE(select->levelButton(9)->isEnabled());
}

// Without a file the highest open level is 25, so only a win there moves it. The saved 26 lies
// past the last level and keeps all 25 open.
TEST_F(ProgressTest, FreshInstallSavesOnlyAfterLevel25) {
  startGame();
  enterLevel(4);
  winNow();
  EXPECT_FALSE(fs::exists(scoreFile())) << "winning level 4 with all levels open saves nothing";
  tap(kDone);
  advance(kEntryMs);
  enterLevel(25);
  winNow();
  EXPECT_EQ(readScore(), "26");
}

// A save that cannot be written, for every user (root included): the documents
// folder is moved aside and a plain file stands in its place, so the progress
// file's path runs under a file.
class UnwritableDocuments {
 public:
  // dir_ is declared before aside_ and so is set first. aside_ must be built from dir_, because
  // the parameter has been moved from by then.
  explicit UnwritableDocuments(fs::path dir) : dir_(std::move(dir)), aside_(dir_.string() + ".aside") {
    fs::rename(dir_, aside_);
    std::ofstream(dir_) << "not a folder";
  }
  ~UnwritableDocuments() { restore(); }
  // Runs its work once: the flag lets a test restore the folder early without the destructor
  // trying again. The plain file has to go before the folder can take its name back.
  void restore() {
    if (restored_) return;
    restored_ = true;
    fs::remove(dir_);
    fs::rename(aside_, dir_);
  }

 private:
  fs::path dir_, aside_;
  bool restored_ = false;
};

TEST_F(ProgressTest, AFailedSaveKeepsTheOldFileAndTheNewValue) {
  writeScore("4");
  startGame();
  enterLevel(4);
  {
    // The block ends this object's life right after the win, so the real folder is back before the
    // checks below read the old file.
    UnwritableDocuments unwritable(h().documents());
    winNow();
  }
  EXPECT_EQ(app::mydata::store().levelscore, 5) << "the next level is open for the rest of the run";
  EXPECT_EQ(readScore(), "4");
  EXPECT_TRUE(consoleHas("Could not write scores to \tscorefile.txt\t."));

  // Back at the level select the old file is read again; the level this run opened stays open.
  tap(kDone);
  advance(kEntryMs);
  ASSERT_EQ(current(), app::scenes::kLevelSelect);
  EXPECT_EQ(app::mydata::store().levelscore, 5);
  auto* select = dynamic_cast<app::LevelSelectScene*>(platform::scene::getScene(app::scenes::kLevelSelect));
  ASSERT_NE(select, nullptr);
  EXPECT_NE(enterLevel(5), nullptr) << "level 5 is still open";
  EXPECT_EQ(current(), "5");

  // A later save that works writes the run's value.
  winNow();
  // The run's value was 5, not the 4 in the file, so this win saves 6.
  EXPECT_EQ(readScore(), "6");
}

TEST_F(ProgressTest, SmallStarsShowTheLatestResult) {
  startGame();
  auto* select = dynamic_cast<app::LevelSelectScene*>(platform::scene::getScene(app::scenes::kLevelSelect));
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(select->smallStarsDrawn(), 0u);
  // The results are set directly, without playing. The index is the level number itself, so
  // levels[25] is the last level.
  app::mydata::store().settings.levels[2].stars = 2;
  app::mydata::store().settings.levels[14].stars = 3;
  app::mydata::store().settings.levels[25].stars = 1;
  // The stars are drawn when the scene is built, so it is removed and entered again. The pointer
  // has to be fetched anew after that.
  platform::scene::removeScene(app::scenes::kLevelSelect);
  platform::scene::gotoScene(app::scenes::kLevelSelect);
  select = dynamic_cast<app::LevelSelectScene*>(platform::scene::getScene(app::scenes::kLevelSelect));
  ASSERT_NE(select, nullptr);
  ASSERT_EQ(select->smallStarsDrawn(), 6u);
  const auto& stars = select->smallStars();
  Point b2 = app::LevelSelectScene::buttonPosition(2), b14 = app::LevelSelectScene::buttonPosition(14),
        b25 = app::LevelSelectScene::buttonPosition(25);
  // The stars go by level and then from left to right, 16 apart and 8 below the button's position.
  // Button 2 is at (139, 64), so its two stars are at (123, 72) and (139, 72); the third place, at
  // x + 16, is used by level 14 alone.
  Point expected[] = {{b2.x - 16, b2.y + 8}, {b2.x, b2.y + 8},        {b14.x - 16, b14.y + 8},
                      {b14.x, b14.y + 8},    {b14.x + 16, b14.y + 8}, {b25.x - 16, b25.y + 8}};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(stars[i]->x(), expected[i].x, 1e-9) << i;
    EXPECT_NEAR(stars[i]->y(), expected[i].y, 1e-9) << i;
    EXPECT_NEAR(stars[i]->width(), 2 * 7.608, 1e-3);
  }
}

// Five buttons to a row, 75 apart across and 45 down, starting at (64, 64). Level 13 is the third
// button of the third row: 64 + 2 * 75 = 214 and 64 + 2 * 45 = 154.
TEST_F(ProgressTest, GridPositions) {
  struct Case {
    int level;
    Point at;
  } cases[] = {{1, {64, 64}}, {5, {364, 64}}, {6, {64, 109}}, {13, {214, 154}}, {25, {364, 244}}};
  for (const Case& c : cases) {
    Point p = app::LevelSelectScene::buttonPosition(c.level);
    EXPECT_EQ(p.x, c.at.x) << c.level;
    EXPECT_EQ(p.y, c.at.y) << c.level;
  }
}

}  // namespace
}  // namespace gametest
