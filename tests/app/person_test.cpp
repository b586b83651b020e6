// The person model through the real scenes: the levels' first-try win rates fall
// smoothly from level 1 to 25 for both pairs of hands, every try is counted once
// as a win, a fall or a try given up, and the same seed gives the same figures.
//
// Tries per level: 40 for each pair of hands, 2000 tries in all, which take a few
// seconds on the virtual clock (most tries are over in well under 20 s of game time).
#include "autoplay.hpp"
#include "game_fixture.hpp"

namespace gametest {
namespace {

using app::autoplay::Hands;
using app::autoplay::PersonLevelResult;
using PersonTest = GameTest;

constexpr int kTries = 40;

std::vector<PersonLevelResult> play(platform::testing::Harness& h, Hands hands, int first, int last) {
  app::autoplay::PersonOptions o;
  o.hands = hands;
  o.first = first;
  o.last = last;
  o.tries = kTries;
  return app::autoplay::playAsPerson(h.runtime(), o);
}

std::string table(Hands hands, const std::vector<PersonLevelResult>& results) {
  std::string out;
  for (const auto& r : results) out += app::autoplay::personLine(hands, r) + "\n";
  return out;
}

TEST_F(PersonTest, FirstTriesGetHarderSmoothlyAndTheLastLevelsStayWinnable) {
  struct Curve {
    Hands hands;
    double firstFive;         // least win rate on each of levels 1-5
    double lastMin, lastMax;  // level 25's win rate
    double biggestDrop;       // from one level to the next
  } curves[] = {{Hands::Tilt, 0.90, 0.15, 0.50, 0.15}, {Hands::Keys, 0.0, 0.10, 1.0, 0.20}};
  for (const Curve& c : curves) {
    startGame();
    std::vector<PersonLevelResult> results = play(h(), c.hands, 1, app::levels::kCount);
    SCOPED_TRACE(table(c.hands, results));
    ASSERT_EQ(results.size(), 25u);
    for (const PersonLevelResult& r : results) {
      EXPECT_EQ(r.tries, kTries) << "level " << r.number;
      EXPECT_EQ(r.wins + r.falls + r.givenUp, r.tries) << "level " << r.number;
      EXPECT_EQ(r.stars[1] + r.stars[2] + r.stars[3], r.wins) << "level " << r.number;
    }
    for (int i = 0; i < 5; ++i) EXPECT_GE(results[i].winRate(), c.firstFive) << "level " << i + 1;
    EXPECT_GE(results[24].winRate(), c.lastMin);
    EXPECT_LE(results[24].winRate(), c.lastMax);
    for (std::size_t i = 1; i < results.size(); ++i)
      EXPECT_LE(results[i - 1].winRate() - results[i].winRate(), c.biggestDrop + 1e-9) << "level " << i + 1;
    EXPECT_EQ(current(), app::scenes::kLevelSelect) << "the person ends where it began";
  }
}

TEST_F(PersonTest, TheSameSeedGivesTheSameFiguresAndAnotherSeedOthers) {
  auto figures = [&](std::uint64_t seed) {
    startGame();
    app::autoplay::PersonOptions o;
    o.hands = Hands::Keys;
    o.first = 21;
    o.last = 22;
    o.tries = 12;
    o.seed = seed;
    return app::autoplay::personJson(Hands::Keys, app::autoplay::playAsPerson(h().runtime(), o));
  };
  std::string a = figures(1), b = figures(1), c = figures(2);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c) << "reactions and aim are drawn from the seed";
  EXPECT_NE(a.find("\"level\": 21, \"tries\": 12"), std::string::npos) << a;
}

TEST_F(PersonTest, TheReportAndTheChartCarryTheRates) {
  startGame();
  std::vector<app::autoplay::LevelResult> precise = app::autoplay::playHeadless(h().runtime(), {1, 2, {}});
  std::vector<std::pair<Hands, std::vector<PersonLevelResult>>> people;
  app::autoplay::PersonOptions o;
  o.first = 1;
  o.last = 2;
  o.tries = 3;
  people.emplace_back(Hands::Tilt, app::autoplay::playAsPerson(h().runtime(), o));
  std::string report = app::autoplay::reportJson(precise, people);
  EXPECT_NE(report.find("\"person\": [\n    {\"hands\": \"tilt\", \"levels\": [\n      {\"level\": 1, \"tries\": 3"),
            std::string::npos)
      << report;
  fs::path dir = h().documents() / "gallery";
  ASSERT_TRUE(app::autoplay::writeGallery(dir, precise, people));
  std::ifstream svg(dir / "difficulty.svg");
  std::string chart((std::istreambuf_iterator<char>(svg)), {});
  EXPECT_NE(chart.find("person model, tilt: first-try wins"), std::string::npos) << chart;
  std::ifstream in(dir / "index.html");
  std::string html((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(html.find("Person model, tilt: first tries"), std::string::npos);
}

}  // namespace
}  // namespace gametest
