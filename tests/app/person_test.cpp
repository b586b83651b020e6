// The person model through the real scenes: the levels' first-try win rates fall
// smoothly from level 1 to 25 for both pairs of hands, every try is counted once
// as a win, a fall or a try given up, and the same seed gives the same figures.
//
// Tries per level: 40 for each pair of hands at first, about 2000 tries in all (a few
// seconds on the virtual clock; the rounds below add about ten). A rate from 40 tries
// is only good to about ±7 points, so a limit checked on them alone passes or fails by
// chance wherever the curve comes near it. Each limit is therefore checked on a rate
// whose noise is small beside its margin: where a limit lies within twice the standard
// error of what it checks, the levels it reads get 40 more tries (from the next seed)
// and it is checked again on all their tries pooled, up to 400 tries a level. The
// limits themselves are the same whatever the number of tries.
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "autoplay.hpp"
#include "game_fixture.hpp"

namespace gametest {
namespace {

using app::autoplay::Hands;
using app::autoplay::PersonLevelResult;
using PersonTest = GameTest;

constexpr int kTries = 40;       // a round of tries of one level
constexpr int kMostRounds = 10;  // so at most 400 tries of a level

std::vector<PersonLevelResult> play(platform::testing::Harness& h, Hands hands, int first, int last,
                                    std::uint64_t seed = 1) {
  app::autoplay::PersonOptions o;
  o.hands = hands;
  o.first = first;
  o.last = last;
  o.tries = kTries;
  o.seed = seed;
  return app::autoplay::playAsPerson(h.runtime(), o);
}

std::string percent(double rate) { return std::to_string(std::lround(100 * rate)) + " %"; }

std::string table(Hands hands, const std::vector<PersonLevelResult>& results) {
  std::string out;
  for (const auto& r : results) out += app::autoplay::personLine(hands, r) + "\n";
  return out;
}

// One level's tries so far, over every round played.
struct Pooled {
  int wins = 0, tries = 0;
  double rate() const { return tries ? static_cast<double>(wins) / tries : 0; }
  // The rate's variance, from (wins + 1) / (tries + 2) so that a level won every
  // time is not taken for a certainty.
  double variance() const {
    double p = (wins + 1.0) / (tries + 2.0);
    return p * (1 - p) / std::max(tries, 1);
  }
};

// A limit on the pooled rates: `margin` is how far inside the limit the estimate
// lies (negative: outside), `variance` that estimate's variance.
struct Check {
  std::string what;
  std::vector<int> levels;
  std::function<double()> margin, variance;
};

TEST_F(PersonTest, FirstTriesGetHarderSmoothlyAndTheLastLevelsStayWinnable) {
  struct Curve {
    Hands hands;
    double firstFive;         // least win rate on each of levels 1-5 (0: none)
    double lastMin, lastMax;  // level 25's win rate
    double biggestDrop;       // from one level to the next
  } curves[] = {{Hands::Tilt, 0.90, 0.15, 0.50, 0.15}, {Hands::Keys, 0.0, 0.10, 1.0, 0.20}};
  for (const Curve& c : curves) {
    startGame();
    std::vector<PersonLevelResult> results = play(h(), c.hands, 1, app::levels::kCount);
    SCOPED_TRACE(table(c.hands, results));
    ASSERT_EQ(results.size(), 25u);
    std::map<int, Pooled> pooled;
    for (const PersonLevelResult& r : results) {
      EXPECT_EQ(r.tries, kTries) << "level " << r.number;
      EXPECT_EQ(r.wins + r.falls + r.givenUp, r.tries) << "level " << r.number;
      EXPECT_EQ(r.stars[1] + r.stars[2] + r.stars[3], r.wins) << "level " << r.number;
      pooled[r.number] = {r.wins, r.tries};
    }

    std::vector<Check> checks;
    auto rate = [&](int n) { return [&pooled, n] { return pooled[n].rate(); }; };
    auto variance = [&](int n) { return [&pooled, n] { return pooled[n].variance(); }; };
    if (c.firstFive > 0)
      for (int n = 1; n <= 5; ++n)
        checks.push_back({"level " + std::to_string(n) + " won at least " + percent(c.firstFive),
                          {n},
                          [r = rate(n), &c] { return r() - c.firstFive; },
                          variance(n)});
    checks.push_back({"level 25 won at least " + percent(c.lastMin),
                      {25},
                      [r = rate(25), &c] { return r() - c.lastMin; },
                      variance(25)});
    if (c.lastMax < 1)
      checks.push_back({"level 25 won at most " + percent(c.lastMax),
                        {25},
                        [r = rate(25), &c] { return c.lastMax - r(); },
                        variance(25)});
    for (int n = 2; n <= 25; ++n)
      checks.push_back({"level " + std::to_string(n) + " at most " + percent(c.biggestDrop) + " below level " +
                            std::to_string(n - 1),
                        {n - 1, n},
                        [a = rate(n - 1), b = rate(n), &c] { return c.biggestDrop - (a() - b()); },
                        [a = variance(n - 1), b = variance(n)] { return a() + b(); }});

    // More rounds for the levels of every check that their noise could still tip.
    for (int round = 2; round <= kMostRounds; ++round) {
      std::set<int> unsure;
      for (const Check& check : checks)
        if (std::abs(check.margin()) < 2 * std::sqrt(check.variance()))
          unsure.insert(check.levels.begin(), check.levels.end());
      if (unsure.empty()) break;
      for (int n : unsure) {
        std::vector<PersonLevelResult> more = play(h(), c.hands, n, n, static_cast<std::uint64_t>(round));
        ASSERT_EQ(more.size(), 1u);
        pooled[n].wins += more[0].wins;
        pooled[n].tries += more[0].tries;
      }
    }
    std::ostringstream figures;
    for (const auto& [n, p] : pooled)
      figures << app::autoplay::handsName(c.hands) << " level " << n << ": " << p.wins << "/" << p.tries << " ("
              << std::lround(100 * p.rate()) << " %)\n";
    SCOPED_TRACE("all tries pooled:\n" + figures.str());
    for (const Check& check : checks) EXPECT_GE(check.margin(), -1e-9) << check.what;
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

TEST_F(PersonTest, TheGalleryShowsALevelsFirstFallAsTheBallSinks) {
  startGame();
  fs::path dir = h().documents() / "gallery";
  app::autoplay::PersonOptions o;
  o.first = o.last = 25;
  o.tries = 6;
  o.gallery = dir;
  std::vector<PersonLevelResult> people = app::autoplay::playAsPerson(h().runtime(), o);
  ASSERT_EQ(people.size(), 1u);
  ASSERT_GT(people[0].falls, 0) << "level 25 costs the tilt hands about half their first tries";
  EXPECT_EQ(people[0].fallPicture, "level-25-fall-tilt.png");
  EXPECT_TRUE(fs::is_regular_file(dir / people[0].fallPicture));
  ASSERT_TRUE(app::autoplay::writeGallery(dir, {}, {{Hands::Tilt, people}}));
  std::ifstream in(dir / "index.html");
  std::string html((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(html.find("<img src=\"level-25-fall-tilt.png\""), std::string::npos) << html;

  o.gallery.clear();  // no gallery, no pictures
  o.first = o.last = 24;
  people = app::autoplay::playAsPerson(h().runtime(), o);
  ASSERT_GT(people[0].falls, 0);
  EXPECT_EQ(people[0].fallPicture, "");
  EXPECT_FALSE(fs::exists(dir / "level-24-fall-tilt.png"));
}

}  // namespace
}  // namespace gametest
