// The autoplayer through the real scenes: every level won within three attempts,
// difficulty rising with the level number, the same report every run, the
// script's "play", and the gallery.
#include "autoplay.hpp"

#include <numeric>

#include "game_fixture.hpp"

namespace gametest {
namespace {

using app::autoplay::LevelResult;
using AutoplayTest = GameTest;

// Spearman's rank correlation of the values with their positions (no ties expected).
double rankCorrelation(const std::vector<double>& values) {
  // Needs at least two values: with one, the final division is 0 / 0 and the result is not a
  // number.
  std::size_t n = values.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  // Sorts positions, not values: order[r] is the position of the r-th smallest value. The loop
  // below inverts that, so rank[i] is the rank of the value at position i.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  std::vector<double> rank(n);
  for (std::size_t r = 0; r < n; ++r) rank[order[r]] = static_cast<double>(r);
  double d2 = 0;
  for (std::size_t i = 0; i < n; ++i) d2 += (rank[i] - static_cast<double>(i)) * (rank[i] - static_cast<double>(i));
  // For {1, 3, 2, 4} the ranks are 0, 2, 1, 3, so d2 is 2 and the result is 1 - 12 / 60 = 0.8. The
  // product is formed in double, so a large n cannot overflow an integer.
  return 1 - 6 * d2 / (static_cast<double>(n) * (static_cast<double>(n) * n - 1));
}

TEST(RankCorrelation, KnownOrders) {
  EXPECT_DOUBLE_EQ(rankCorrelation({1, 2, 3, 4}), 1);
  EXPECT_DOUBLE_EQ(rankCorrelation({4, 3, 2, 1}), -1);
  EXPECT_NEAR(rankCorrelation({1, 3, 2, 4}), 0.8, 1e-12);
}

TEST_F(AutoplayTest, WinsEveryLevelAndTheLevelsGrowHarder) {
  startGame();
  std::vector<LevelResult> results = app::autoplay::playHeadless(h().runtime(), {1, app::levels::kCount, {}});
  // A fatal check, because the lines below index the results up to 24.
  ASSERT_EQ(results.size(), 25u);
  std::vector<double> difficulty;
  for (const LevelResult& r : results) {
    SCOPED_TRACE(r.number);
    EXPECT_TRUE(r.won);
    EXPECT_LE(r.attempts, 3);
    EXPECT_GT(r.wayLength, 0);
    // One track is kept for each attempt, lost ones included.
    EXPECT_EQ(r.tracks.size(), static_cast<std::size_t>(r.attempts));
    difficulty.push_back(r.difficulty);
  }
  EXPECT_EQ(results[0].stars, 3) << "level 1 is won with three stars";
  // Neighbouring levels may swap places: with 25 levels, 0.7 still allows squared rank differences
  // of 780 in total. The loop below asks separately that the last level be harder than each of the
  // first five.
  EXPECT_GE(rankCorrelation(difficulty), 0.7);
  for (int i = 0; i < 5; ++i)
    EXPECT_GT(results[24].difficulty, results[static_cast<std::size_t>(i)].difficulty) << "level " << i + 1;
  // Searching backwards from position 0 can only match at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(app::autoplay::summaryLine(results).rfind("25/25 levels won, ", 0), 0u);
  EXPECT_TRUE(consoleHas("level 1\twon\t"));
  EXPECT_EQ(current(), app::scenes::kLevelSelect) << "the player ends where it began";
}

TEST_F(AutoplayTest, TheSameRunGivesTheSameReport) {
  std::string reports[2];
  for (std::string& report : reports) {
    // Starting anew for each run clears the record and the scenes, so the second run does not
    // begin with what the first one left.
    startGame();
    report = app::autoplay::reportJson(app::autoplay::playHeadless(h().runtime(), {4, 7, {}}));
  }
  EXPECT_EQ(reports[0], reports[1]);
  EXPECT_NE(reports[0].find("\"level\": 4, \"map\": \"frog3.json\", \"won\": true"), std::string::npos) << reports[0];
}

TEST_F(AutoplayTest, PlayHandsTheCurrentAttemptToThePlayer) {
  startGame();
  std::string message;
  EXPECT_FALSE(app::autoplay::playCurrentAttempt(h().runtime(), &message)) << "nothing to play at the level select";
  EXPECT_FALSE(message.empty());
  app::LevelScene* l = enterLevel(6);
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(app::autoplay::playCurrentAttempt(h().runtime(), &message));
  // No time is advanced in between: the attempt is already won when the call returns.
  EXPECT_EQ(l->attempt(), app::LevelScene::Attempt::Won);
}

TEST_F(AutoplayTest, GalleryShowsEachLevelWithItsTrack) {
  startGame();
  fs::path dir = h().documents() / "gallery";
  // The pictures and the page share one folder, so both calls get the same dir.
  auto results = app::autoplay::playHeadless(h().runtime(), {1, 2, dir});
  ASSERT_TRUE(app::autoplay::writeGallery(dir, results));
  std::ifstream in(dir / "index.html");
  // The empty braces make an end-of-stream iterator, so the whole file is read.
  std::string html((std::istreambuf_iterator<char>(in)), {});
  for (const char* part : {"level-01.png", "level-02.png", "difficulty.svg", "2/2 levels won"})
    EXPECT_NE(html.find(part), std::string::npos) << part;
  // Only a lower limit on the size; the picture's content is not compared.
  EXPECT_GT(fs::file_size(dir / "level-01.png"), 10000u);
  EXPECT_FALSE(fs::exists(dir / "level-01-first.png"));
  std::ifstream svg(dir / "difficulty.svg");
  std::string chart((std::istreambuf_iterator<char>(svg)), {});
  EXPECT_NE(chart.find("<polyline"), std::string::npos);
}

}  // namespace
}  // namespace gametest
