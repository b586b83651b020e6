// The shell: the scene flow driven by taps, the prologue on each platform, the
// advert fallback chain and the capture key.
#include <algorithm>
#include <fstream>

#include "game_fixture.hpp"
#include "quarrow_platform/services/Ads.hpp"

namespace gametest {
namespace {

namespace ads = platform::services::ads;

using ShellTest = GameTest;

// The scene names are held to their texts here; the other tests take them from identities.hpp.
TEST_F(ShellTest, SceneFlowByTaps) {
  startGame();
  EXPECT_EQ(current(), "levelselect");

  // An open level button enters the level.
  ASSERT_NE(enterLevel(3), nullptr);
  // The level scene's name is its number as text, and the settings store records that same text as
  // the current level.
  EXPECT_EQ(current(), "3");
  EXPECT_EQ(app::mydata::store().settings.currentLevel, "3");

  // The done button goes back.
  tap(kDone);
  advance(kEntryMs);
  EXPECT_EQ(current(), "levelselect");
  EXPECT_TRUE(platform::scene::isLive("3")) << "a level that is left is hidden, not removed";

  // More apps stays.
  tap(kMoreApps);
  advance(10);
  EXPECT_EQ(current(), "levelselect");
  EXPECT_EQ(countCalls("device", "openURL"), 1u);

  // Settings: the level select removes itself and the menu comes.
  tap(kSettings);
  // Checked with no advance after the tap, so the level select must be gone within the tap itself;
  // the menu becomes current only after the entry time has passed.
  EXPECT_FALSE(platform::scene::isLive("levelselect"));
  advance(kEntryMs);
  EXPECT_EQ(current(), "menu");

  // Back: the menu removes itself.
  tap(kMenuBack);
  EXPECT_FALSE(platform::scene::isLive("menu"));
  advance(kEntryMs);
  EXPECT_EQ(current(), "levelselect");

  // A lost attempt's panel starts a new attempt in the same scene.
  app::LevelScene* l = enterLevel(3);
  ASSERT_NE(l, nullptr);
  loseNow();
  advance(1000);
  ASSERT_NE(l->losePanel(), nullptr);
  tap(kPanel);
  // No time passes between the tap and these checks, and l is still read: the restart happens
  // inside the tap and keeps the scene object.
  EXPECT_EQ(current(), "3");
  EXPECT_EQ(l->attempt(), app::LevelScene::Attempt::Playing);
  // One attempt comes from entering the level and one from the panel. The earlier visit to level 3
  // adds nothing to the count.
  EXPECT_EQ(l->attemptsStarted(), 2);

  // A won attempt's next-level button enters the next level.
  winNow();
  advance(1000);
  tap(kPanel);
  advance(kEntryMs);
  EXPECT_EQ(current(), "4");
}

TEST_F(ShellTest, EnteringALevelAgainBuildsItAfresh) {
  startGame();
  app::LevelScene* first = enterLevel(2);
  ASSERT_NE(first, nullptr);
  advance(3000);
  // The first visit has to reach a count other than 0, or the 0 expected of the second visit would
  // prove nothing.
  EXPECT_EQ(first->count(), 3);
  tap(kDone);
  advance(kEntryMs);
  app::LevelScene* second = enterLevel(2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->count(), 0);
  EXPECT_EQ(countEvent("關卡2"), 2u);
  // The level select logs this event at each showing: once at the start and once after Done.
  EXPECT_EQ(countEvent("app啟動"), 2u);
}

struct PrologueCase {
  const char* platform;
  // An empty prefix also marks a platform the game does not know: the test then expects the
  // "Unknown OS" line, and the case is named "Other".
  const char* prefix;
  std::vector<std::string> providers;  // initialised by the level select's prologue, in order
  const char* iadId;                   // "" when iAd is not set up
  bool analytics;
};

class PrologueTest : public GameTest, public ::testing::WithParamInterface<PrologueCase> {};

TEST_P(PrologueTest, SetsUpServicesAndPrefixesEvents) {
  const PrologueCase& c = GetParam();
  startGame(c.platform);
  std::vector<std::string> providers;
  std::string iadId;
  // Read before any level is entered, because levels 9 and 12 set up iAd themselves and would add
  // to the list.
  for (const auto& call : h().serviceCalls().of("ads", "init")) {
    providers.push_back(call.args.at(0));
    // Stays empty when there is no iAd call, which is what the rows with an empty iadId compare
    // against.
    if (call.args.at(0) == "iad") iadId = call.args.at(1);
  }
  EXPECT_EQ(providers, c.providers);
  EXPECT_EQ(iadId, c.iadId);
  EXPECT_EQ(countCalls("analytics", "init"), c.analytics ? 1u : 0u);
  // Holds on every platform, even Windows where AdMob is not initialised, and although vungle is
  // the last provider set up.
  EXPECT_EQ(ads::currentProvider(), "admob");
  EXPECT_EQ(countCalls("device", "setStatusBar"), 1u);
  bool unknown = std::string(c.prefix).empty();
  // Compared with a flag rather than just expected, so a known platform fails the test if it
  // prints the line.
  EXPECT_EQ(consoleHas(std::string("Unknown OS ") + c.platform), unknown);

  enterLevel(9);  // level 9 sets up iAd with app id A too
  tap(kDone);
  advance(kEntryMs);
  enterLevel(12);
  std::string p = c.prefix;
  // The whole event log is compared, so an extra or reordered event fails too. The level select
  // logs one event per showing, and a level logs its stage event before its own.
  std::vector<std::string> expected = {p + "app啟動", p + "stage9",  p + "關卡9",
                                       p + "app啟動", p + "stage12", p + "關卡12"};
  EXPECT_EQ(events(), expected);
  if (std::string(c.platform) == "iPhone OS") {
    // Fetched again because the calls read at the top predate the two levels. Level 9 repeats app
    // id A and level 12 switches to B.
    auto inits = h().serviceCalls().of("ads", "init");
    std::vector<std::string> iads;
    for (const auto& call : inits)
      if (call.args.at(0) == "iad") iads.push_back(call.args.at(1));
    std::vector<std::string> expectedIds = {app::identifier("iadAppIdA"), app::identifier("iadAppIdA"),
                                            app::identifier("iadAppIdA"), app::identifier("iadAppIdB")};
    EXPECT_EQ(iads, expectedIds) << "level select, level 9, level select, level 12";
  }
}

// On iOS the first iAd id must equal both the literal here and app::identifier("iadAppIdA"), so a
// change to that identifier needs the same change in this row.
INSTANTIATE_TEST_SUITE_P(
    Platforms, PrologueTest,
    ::testing::Values(
        PrologueCase{"iPhone OS", "ios-", {"iad", "admob", "vungle"}, "com.example.tiltmaze.placeholder.a", true},
        PrologueCase{"Android", "android-", {"admob", "vungle"}, "", true},
        PrologueCase{"Windows", "", {"vungle"}, "", false}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names and needs them
      // unique, so "iPhone OS" with its space cannot be used as it stands.
      return std::string(info.param.prefix).empty()          ? std::string("Other")
             : std::string(info.param.platform) == "Android" ? std::string("Android")
                                                             : std::string("iOS");
    });

TEST_F(ShellTest, FbadLoadsOncePerRunOnIos) {
  startGame("iPhone OS");
  advance(50);
  EXPECT_EQ(countCalls("audience", "init"), 1u);
  EXPECT_EQ(countCalls("audience", "load"), 1u);
  EXPECT_EQ(countCalls("audience", "show"), 1u) << "shown as soon as it has loaded";
  auto show = h().serviceCalls().of("audience", "show");
  EXPECT_EQ(show.at(0).args.at(2), "bottom");
  EXPECT_TRUE(consoleHas("interstitial"));
  enterLevel(1);
  tap(kDone);
  advance(kEntryMs);
  EXPECT_EQ(countCalls("audience", "init"), 1u) << "a second level select does not load FBAD again";
}

TEST_F(ShellTest, FbadIsNotLoadedElsewhere) {
  startGame("Android");
  advance(50);
  EXPECT_EQ(countCalls("audience"), 0u);
}

struct FallbackCase {
  const char* platform;
  // Comma-separated providers that are to fail, without spaces; "" lets every provider succeed.
  const char* errors;
  std::vector<std::string> lines;      // the fallback's console lines, in order
  std::vector<std::string> shownWith;  // provider:type of every advert asked for, in order
  const char* finalProvider;
};

class AdvertFallbackTest : public GameTest, public ::testing::WithParamInterface<FallbackCase> {};

// Makes the listed providers fail, loses an attempt to ask for one advert, then compares the
// console lines, the adverts requested and the provider left current with the row.
TEST_P(AdvertFallbackTest, MovesFromProviderToProvider) {
  const FallbackCase& c = GetParam();
  std::string errors = c.errors;
  startGame(c.platform);
  services::settings().adErrors.clear();
  // For "admob,iad" the first pass inserts "admob" and moves pos to 6; the second finds no comma,
  // takes the size 9 as the end, inserts "iad" and leaves pos at 10, ending the loop. An empty
  // string skips the loop. Without replacing npos by the size, npos + 1 would wrap to 0 and the
  // loop would start over for ever.
  for (std::size_t pos = 0; pos < errors.size();) {
    std::size_t comma = errors.find(',', pos);
    if (comma == std::string::npos) comma = errors.size();
    services::settings().adErrors.insert(errors.substr(pos, comma - pos));
    pos = comma + 1;
  }
  enterLevel(1);
  // Drops what starting the game and entering the level printed, so that the lines gathered below
  // come from the end-of-attempt advert.
  h().clearConsole();
  loseNow();  // the end-of-attempt advert
  advance(100);
  std::vector<std::string> lines;
  // rfind with position 0 matches only at the start of a line. None of the starts is a prefix of
  // another, so a line is gathered at most once.
  for (const std::string& line : h().consoleLines()) {
    for (const char* start :
         {"admob ads", "set iads", "set vungle", "show iads", "iads ad fail", "Failed to receive vungle", "show admob"})
      if (line.rfind(start, 0) == 0) lines.push_back(line);
  }
  EXPECT_EQ(lines, c.lines);
  std::vector<std::string> shown;
  // Unlike the console, the recorded calls are not cleared after entering the level, so the
  // expected lists also require that no advert was shown before the loss.
  for (const auto& call : h().serviceCalls().of("ads", "show"))
    shown.push_back(call.args.at(0) + ":" + call.args.at(1));
  EXPECT_EQ(shown, c.shownWith);
  EXPECT_EQ(ads::currentProvider(), c.finalProvider);

  // Entering any scene makes AdMob current again.
  tap(kDone);
  advance(kEntryMs);
  EXPECT_EQ(ads::currentProvider(), "admob");
}

// With AdMob and iAd failing on iOS, iAd is tried as interstitial and then as banner before vungle
// takes over. On Android vungle is the last in the chain: after both of its types fail it stays
// the current provider.
INSTANTIATE_TEST_SUITE_P(
    Chains, AdvertFallbackTest,
    ::testing::Values(
        FallbackCase{"iPhone OS", "", {"show admob ads ok\tinterstitial"}, {"admob:interstitial"}, "admob"},
        FallbackCase{
            "iPhone OS",
            "admob,iad",
            {"admob ads fail\tinterstitial", "set iads ads\tinterstitial", "show iads or vungle ads\tinterstitial",
             "iads ad fail\tinterstitial", "iads ad fail\tbanner"},
            {"admob:interstitial", "iad:interstitial", "iad:banner", "vungle:interstitial", "vungle:interstitial"},
            "vungle"},
        FallbackCase{
            "Android",
            "admob,vungle",
            {"admob ads fail\tinterstitial", "set vungle ads\tinterstitial", "show iads or vungle ads\tinterstitial",
             "Failed to receive vungle\tinterstitial", "Failed to receive vungle\tbanner"},
            {"admob:interstitial", "vungle:interstitial", "vungle:banner"},
            "vungle"}),
    [](const auto& info) {
      // Gives iOSNoErrors, iOSErrors and AndroidErrors. A further row with the same platform and
      // also with errors would repeat a name, which GoogleTest rejects.
      return std::string(info.param.platform == std::string("Android") ? "Android" : "iOS") +
             (std::string(info.param.errors).empty() ? "NoErrors" : "Errors");
    });

TEST_F(ShellTest, EndOfAttemptAdvertUsesThePlatformsAdmobUnit) {
  for (const char* platform : {"iPhone OS", "Android", "Windows"}) {
    SCOPED_TRACE(platform);
    startGame(platform);
    enterLevel(1);
    loseNow();
    auto shows = h().serviceCalls().of("ads", "show");
    // Must stop the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(shows.empty());
    // Every platform other than iPhone OS, Windows included, is expected to use the Android unit.
    std::string unit = app::identifier(std::string(platform) == "iPhone OS" ? "admobIos" : "admobAndroid");
    EXPECT_EQ(shows.back().args.at(4), unit);
    EXPECT_EQ(shows.back().args.at(2), "0");
    EXPECT_EQ(shows.back().args.at(3), "0");
    EXPECT_GE(countCalls("ads", "hide"), 1u);
    // Clears the scenes so that the next platform's startGame does not meet those of this pass.
    platform::scene::reset();
  }
}

TEST_F(ShellTest, OneCapturePerReleaseOfC) {
  startGame();
  // With the start, these five returns and the one from the menu, the level select is shown seven
  // times before the key is pressed. A key listener added at each showing would then take more
  // than one capture.
  for (int i = 0; i < 5; ++i) {
    enterLevel(1 + i);
    tap(kDone);
    advance(kEntryMs);
  }
  tap(kSettings);
  advance(kEntryMs);
  tap(kMenuBack);
  advance(kEntryMs);
  // Taken right before the key press with no time advanced in between, so a difference can come
  // only from the press.
  std::size_t before = h().liveObjects();
  EXPECT_TRUE(h().pressKey("c"));
  EXPECT_EQ(countCalls("device", "captureScreen"), 1u);
  EXPECT_EQ(h().liveObjects(), before) << "the capture's image is removed at once";
  EXPECT_TRUE(h().pressKey("x")) << "every key is reported handled";
  EXPECT_EQ(countCalls("device", "captureScreen"), 1u);
  auto pictures = h().documents() / "Pictures";
  // Needs to hold before the count, because directory_iterator throws on a folder that does not
  // exist.
  ASSERT_TRUE(fs::is_directory(pictures));
  EXPECT_EQ(std::distance(fs::directory_iterator(pictures), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace gametest
