// The menu: its events per platform, the sound switch, the credits' timing and
// the way back.
#include "game_fixture.hpp"

namespace gametest {
namespace {

using MenuTest = GameTest;

// The last event in each list is the same as the first, because going back to the level select
// sends its start event again. On Windows the names carry no prefix and three of the menu's events
// are missing.
TEST_F(MenuTest, EventsPerPlatform) {
  struct Case {
    const char* platform;
    std::vector<std::string> events;
    bool unknownLine;
  } cases[] = {
      {"iPhone OS", {"ios-app啟動", "ios-選單", "ios-Menu", "ios-聲音按鈕切換", "ios-資訊", "ios-app啟動"}, false},
      {"Android",
       {"android-app啟動", "android-選單", "android-Menu", "android-聲音按鈕切換", "android-資訊", "android-app啟動"},
       false},
      {"Windows", {"app啟動", "Menu", "app啟動"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform);
    startGame(c.platform);
    // Starting the game may set up adverts itself, so the count from before is compared and not a
    // fixed number.
    std::size_t adInits = countCalls("ads", "init");
    h().clearConsole();
    tap(kSettings);
    EXPECT_EQ(countCalls("ads", "init"), adInits) << "the menu sets up no advert provider";
    advance(kEntryMs);
    ASSERT_EQ(current(), app::scenes::kMenu);
    EXPECT_EQ(consoleHas("Unknown OS Windows"), c.unknownLine);
    tap(kMenuSound);
    tap(kMenuInfo);
    // The credits take taps only after 300 ms, so this wait is needed for the next tap to close
    // them.
    advance(400);
    tap(kPanel);  // closes the credits
    // The credits slide down for 300 ms and take the taps meant for the menu below; an earlier tap
    // on the back button would be lost.
    advance(400);
    tap(kMenuBack);
    advance(kEntryMs);
    EXPECT_EQ(current(), app::scenes::kLevelSelect);
    EXPECT_EQ(events(), c.events);
    platform::scene::reset();
  }
}

TEST_F(MenuTest, SoundSwitch) {
  startGame();
  // Set before the menu is opened, so the two pictures must be built from the store's value and
  // not from a default.
  app::mydata::store().settings.soundOn = false;
  tap(kSettings);
  advance(kEntryMs);
  auto* menu = dynamic_cast<app::MenuScene*>(platform::scene::getScene(app::scenes::kMenu));
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(menu->soundOnImage()->isVisible());
  EXPECT_TRUE(menu->soundOffImage()->isVisible());
  tap(kMenuSound);
  EXPECT_TRUE(app::mydata::store().settings.soundOn);
  EXPECT_TRUE(menu->soundOnImage()->isVisible());
  EXPECT_FALSE(menu->soundOffImage()->isVisible());
  tap(kMenuSound);
  EXPECT_FALSE(app::mydata::store().settings.soundOn);
  EXPECT_FALSE(menu->soundOnImage()->isVisible());
  EXPECT_EQ(menu->label()->text(), "SOUND");
  EXPECT_EQ(menu->label()->font(), "Marker Felt");
  EXPECT_FALSE(fs::exists(scoreFile())) << "the switch is not saved";
}

TEST_F(MenuTest, CreditsTiming) {
  startGame();
  tap(kSettings);
  advance(kEntryMs);
  auto* menu = dynamic_cast<app::MenuScene*>(platform::scene::getScene(app::scenes::kMenu));
  ASSERT_NE(menu, nullptr);
  tap(kMenuInfo);
  ASSERT_NE(menu->credits(), nullptr);
  EXPECT_FALSE(menu->view()->isVisible());
  EXPECT_EQ(menu->credits()->parent(), &h().stage()) << "the credits lie outside the scene's view";
  advance(250);
  tap(kPanel);
  EXPECT_FALSE(menu->view()->isVisible()) << "a tap within 300 ms does nothing";
  EXPECT_FALSE(menu->creditsTakeTaps());
  // 250 and 60 ms make 310, just past the 300 ms limit.
  advance(60);
  EXPECT_TRUE(menu->creditsTakeTaps());
  tap(kPanel);
  EXPECT_TRUE(menu->view()->isVisible()) << "the menu shows again at once";
  ASSERT_NE(menu->credits(), nullptr);
  // Half of the 300 ms slide; the tolerance of 10 leaves room for the step at which the clock
  // stops. The 160 ms further down go just past its end.
  advance(150);
  EXPECT_NEAR(menu->credits()->y(), 240, 10) << "sliding down, half-way";
  advance(160);
  EXPECT_EQ(menu->credits(), nullptr) << "removed when the slide ends";
}

TEST_F(MenuTest, TheSlidingCreditsTakeTheTapsMeantForWhatTheyCover) {
  startGame();
  tap(kSettings);
  advance(kEntryMs);
  auto* menu = dynamic_cast<app::MenuScene*>(platform::scene::getScene(app::scenes::kMenu));
  ASSERT_NE(menu, nullptr);
  // Only compared with later values, so the test does not depend on how the switch stands at the
  // start.
  bool soundOn = app::mydata::store().settings.soundOn;
  tap(kMenuInfo);
  advance(350);
  tap(kPanel);  // closes the credits; they slide down over the menu for 300 ms
  advance(20);
  ASSERT_NE(menu->credits(), nullptr);
  tap(kMenuSound);
  EXPECT_EQ(app::mydata::store().settings.soundOn, soundOn) << "the covered sound switch";
  tap(kMenuBack);
  // Serves two ends: a tap that got through would have left the menu by now, and the slide is over
  // before the switch is tried again.
  advance(kEntryMs);
  EXPECT_EQ(current(), app::scenes::kMenu) << "the covered back button";
  ASSERT_EQ(menu->credits(), nullptr);
  tap(kMenuSound);
  EXPECT_NE(app::mydata::store().settings.soundOn, soundOn) << "once they are gone the switch works";
}

TEST_F(MenuTest, BackDiscardsTheMenu) {
  startGame("Android");
  tap(kSettings);
  advance(kEntryMs);
  // Changes the store's switch, so that a menu built again can be told from the first one.
  tap(kMenuSound);
  tap(kMenuBack);
  // Asked straight after the tap, with no time passed: the menu is given up at once and not when
  // the transition ends.
  EXPECT_FALSE(platform::scene::isLive(app::scenes::kMenu));
  advance(kEntryMs);
  tap(kSettings);
  advance(kEntryMs);
  EXPECT_EQ(countEvent("android-選單"), 2u);
  auto* menu = dynamic_cast<app::MenuScene*>(platform::scene::getScene(app::scenes::kMenu));
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(menu->soundOnImage()->isVisible()) << "built afresh from the store's switch";
}

}  // namespace
}  // namespace gametest
