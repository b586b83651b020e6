// Level play and its results: starts, grading, retry, sound, panels per
// platform, sharing, the last level's button, a map that cannot be built, and
// what a left or removed level leaves behind.
#include "game_fixture.hpp"
#include "quarrow_platform/particles/Emitter.hpp"
#include "quarrow_platform/services/Alerts.hpp"

namespace gametest {
namespace {

namespace alerts = platform::services::alerts;
using LevelTest = GameTest;
using Attempt = app::LevelScene::Attempt;

// The cases stand on both sides of each limit: a count of 19 still gives three stars and 20 gives
// two, 59 gives two and 60 gives one. The count of 200 holds that the grade does not fall below
// one star.
TEST(Grading, StarsFromWholeSeconds) {
  struct Case {
    int count, stars;
  } cases[] = {{0, 3}, {19, 3}, {20, 2}, {59, 2}, {60, 1}, {200, 1}};
  for (const Case& c : cases) EXPECT_EQ(app::gradeStars(c.count), c.stars) << c.count;
}

// The levels are entered one after another in the same running game, so this also holds that a
// level takes its positions from its own table row and keeps nothing of the level played before
// it.
TEST_F(LevelTest, PlaySetUpFollowsTheLevelTable) {
  startGame();
  struct Case {
    int level;
    Point start, goal;
  } cases[] = {
      {1, {49, 150}, {439, 31}}, {6, {49, 50}, {439, 300}}, {7, {439, 300}, {439, 31}}, {10, {49, 50}, {100, 190}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    app::LevelScene* l = enterLevel(c.level);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->map(), nullptr);
    EXPECT_NEAR(l->ball()->x(), c.start.x, 1e-3);
    EXPECT_NEAR(l->ball()->y(), c.start.y, 1e-3);
    EXPECT_NEAR(l->goal()->x(), c.goal.x, 1e-3);
    EXPECT_NEAR(l->goal()->y(), c.goal.y, 1e-3);
    // The goal's name and the done button's place held to their values (the other tests take them from identities.hpp).
    EXPECT_EQ(l->goal()->getField(Value("name")).toString(), "g");
    EXPECT_EQ(l->doneButton()->x(), 16);
    EXPECT_EQ(l->doneButton()->y(), 15);
    EXPECT_EQ(l->counterText()->text(), "0");
    EXPECT_EQ(l->view()->child(0), l->map()) << "the map lies under everything else";
    EXPECT_EQ(app::game().level, c.level);
    EXPECT_TRUE(l->isListening());
    // Back to the level select, with the transition waited out, so that the next round enters its
    // level from there.
    tap(kDone);
    advance(kEntryMs);
  }
}

TEST_F(LevelTest, TheStillMapIsDrawnAsOnePictureThatLooksTheSame) {
  startGame();
  app::LevelScene* l = enterLevel(8);
  ASSERT_NE(l, nullptr);
  ASSERT_TRUE(l->map()->isStill());
  Renderer& renderer = *h().runtime().renderer();
  h().render();
  h().render();  // the second frame shows the picture made in the first
  std::vector<std::uint8_t> pictured = renderer.readPixels();
  // No advance() lies between the two readings, so the game's clock stands still and a difference
  // can only come from the way the map is drawn.
  l->map()->setStill(false);
  h().render();
  std::vector<std::uint8_t> drawn = renderer.readPixels();
  // Both pictures are read below with one index, so their sizes have to agree first.
  ASSERT_EQ(pictured.size(), drawn.size());
  std::size_t differ = 0;
  // Counts the colour bytes that are more than 3 steps apart: 100 against 103 passes, 100 against
  // 104 counts. A single such byte fails the test.
  for (std::size_t i = 0; i < drawn.size(); ++i) differ += std::abs(int(drawn[i]) - int(pictured[i])) > 3;
  EXPECT_EQ(differ, 0u);
}

TEST_F(LevelTest, WinBeforeTheFirstTickGradesThreeStars) {
  startGame();
  app::LevelScene* l = enterLevel(1);
  ASSERT_NE(l, nullptr);
  // Half a second is less than the counter needs for its first step, so the win is graded with a
  // count of 0.
  advance(500);
  winNow();
  EXPECT_EQ(l->count(), 0);
  EXPECT_EQ(l->sstars(), 3);
  // The grade must reach the shared store as well as the scene; level 1 has index 1 there, not 0.
  EXPECT_EQ(app::mydata::store().settings.levels[1].stars, 3);
  ASSERT_EQ(l->starsDrawn(), 3u);
  EXPECT_FALSE(l->isListening());
}

TEST_F(LevelTest, StarsStandRightOfAndAtTheCentre) {
  startGame();
  app::LevelScene* l = enterLevel(2);
  ASSERT_NE(l, nullptr);
  // The count of 45 lies well inside the range from 20 to 59, so the few milliseconds around the
  // win cannot change the grade.
  advance(45000);  // 45 s: two stars
  winNow();
  EXPECT_EQ(l->sstars(), 2);
  std::vector<Point> at;
  // The stars are picked out by kind among the direct children of the view, in child order. So
  // at[0] is the star lower in the drawing order, expected at 330, and at[1] the one above it,
  // expected at 240. Another polygon put straight into the view would be taken for a star and
  // break the size check.
  for (std::size_t i = 0; i < l->view()->numChildren(); ++i) {
    DisplayObject* o = l->view()->child(i);
    if (o->kind() == ObjectKind::Polygon) at.push_back({o->x(), o->y()});
  }
  ASSERT_EQ(at.size(), 2u);
  EXPECT_NEAR(at[0].x, 330, 1e-9);
  EXPECT_NEAR(at[1].x, 240, 1e-9);
  EXPECT_NEAR(at[0].y, 60, 1e-9);
}

TEST_F(LevelTest, RetryStartsAFreshCount) {
  startGame();
  app::LevelScene* l = enterLevel(1);
  ASSERT_NE(l, nullptr);
  // The waits of 3500 and 2600 ms and the short one in loseNow add up to a little over 6 s, so a
  // counter that the loss does not stop reads 6.
  advance(3500);
  loseNow();
  advance(2600);
  EXPECT_EQ(l->count(), 6) << "the counter keeps counting after the attempt";
  EXPECT_EQ(l->counterText()->text(), "6");
  // The panel came one second after the loss and the wait was 2600 ms, so this tap lands on it and
  // starts the new attempt.
  tap(kPanel);
  EXPECT_EQ(l->count(), 0);
  // The scene still hands out the old panel after the tap; its removed flag, not a null pointer,
  // tells that it has left the screen.
  EXPECT_EQ(l->losePanel()->removed(), true);
  Point start = l->info().start;
  EXPECT_EQ(l->ball()->x(), start.x);
  // The first attempt's timer stood at about 6120 ms, so its next step would fall some 880 ms from
  // here, inside this wait. If the retry did not cancel it, the count would already be 1.
  advance(999);
  EXPECT_EQ(l->count(), 0) << "the cancelled timer changes nothing";
  // This completes exactly 1000 ms since the tap, where the new timer takes its first step.
  advance(1);
  EXPECT_EQ(l->count(), 1);
  EXPECT_EQ(countEvent("關卡1"), 1) << "a retry is not a scene load";
}

TEST_F(LevelTest, ALostBallSinksIntoItsPitBeforeThePanel) {
  startGame();
  app::LevelScene* l = enterLevel(2);
  ASSERT_NE(l, nullptr);
  std::vector<DisplayObject*> holes = named(*l->map(), app::kHoleName);
  ASSERT_FALSE(holes.empty());
  // The hole's own origin turned into content coordinates, the ones in which the ball is moved and
  // compared below.
  Point pit = holes[0]->localToContent({0, 0});
  // Rolled towards the pit from the left until the contact begins.
  Point at{pit.x - 40, pit.y};
  // The second condition ends the loop after at most 40 steps of one unit, so a contact that never
  // begins fails the assertion below instead of running for ever.
  while (l->attempt() == Attempt::Playing && at.x < pit.x) {
    moveBallTo(at);
    advance(17);
    at.x += 1;
  }
  ASSERT_EQ(l->attempt(), Attempt::Lost);
  platform::Image* ball = l->ball();
  const double pitRadius = holes[0]->getField(Value("pitRadius")).asNumber(0);
  EXPECT_LT(std::hypot(ball->x() - pit.x, ball->y() - pit.y), pitRadius) << "the centre is over the pit";
  // At the moment of contact the ball still has its full size; the shrinking takes place during
  // the time that follows.
  EXPECT_DOUBLE_EQ(ball->xScale(), 1);
  // Half of the sinking time must show a size strictly between the two ends, which tells a gradual
  // change from a jump.
  advance(app::kSinkMs / 2);
  EXPECT_LT(ball->xScale(), 1) << "shrinking";
  EXPECT_GT(ball->xScale(), app::kSunkScale);
  // The other half with 50 ms to spare, so that the end values are reached. The check for the
  // missing panel below needs kSinkMs + 50 to stay under the 1000 ms after which the panel comes.
  advance(app::kSinkMs / 2 + 50);
  EXPECT_NEAR(ball->xScale(), app::kSunkScale, 1e-9);
  EXPECT_NEAR(ball->tint().r, app::kSunkShade, 1e-9) << "darkened";
  EXPECT_NEAR(ball->x(), pit.x, 1e-3) << "in the middle of the pit";
  EXPECT_NEAR(ball->y(), pit.y, 1e-3);
  EXPECT_EQ(l->losePanel(), nullptr) << "the panel comes after the sinking";
  // With the waits above this makes about 1050 ms since the contact whatever kSinkMs is, just past
  // the panel's one second.
  advance(1000 - app::kSinkMs);
  ASSERT_NE(l->losePanel(), nullptr);
  // The retry has to undo the sinking: without a new or restored ball the next attempt would start
  // with a shrunken one.
  tap(kPanel);
  EXPECT_DOUBLE_EQ(l->ball()->xScale(), 1) << "the new attempt's ball is whole";
}

TEST_F(LevelTest, LevelOneSaysHowToSteerForAFewSeconds) {
  // The fragment is only a part of the sentence, enough to tell steering by keys from steering by
  // tilt; the rest of the wording may change freely.
  struct Case {
    const char* platform;
    const char* fragment;
  } cases[] = {{"Linux", "arrow keys"}, {"Android", "Tilt the device"}, {"iPhone OS", "Tilt the device"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform);
    startGame(c.platform);
    app::LevelScene* l = enterLevel(1);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->howToSteer(), nullptr);
    EXPECT_NE(l->howToSteer()->text().find(c.fragment), std::string::npos) << l->howToSteer()->text();
    EXPECT_LE(l->howToSteer()->width(), 470) << "fits the screen";
    // The line was already there before this wait, so it must be gone at the latest kHowToSteerMs
    // after this point.
    advance(app::kHowToSteerMs);
    EXPECT_EQ(l->howToSteer(), nullptr) << "gone after a few seconds";
    tap(kDone);
    advance(kEntryMs);
  }
  app::LevelScene* two = enterLevel(2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->howToSteer(), nullptr) << "only the first level";
}

TEST_F(LevelTest, ARetryLeavesNothingOfTheAttemptBefore) {
  startGame();
  app::LevelScene* l = enterLevel(2);
  ASSERT_NE(l, nullptr);
  // Counted anew at each call, so a goal left over from an earlier attempt would show as 2.
  auto goals = [&] { return named(*l->view(), app::kGoalName).size(); };
  std::size_t objects = 0, bodies = 0;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    loseNow();
    advance(1000);
    tap(kPanel);
    advance(1500);  // the loss's puff has died out
    // The measure is taken after the first retry, when one puff's emitter is already among the
    // objects. Round 2 may therefore have one object more and round 3 two more, while the number
    // of bodies must stay the same.
    if (attempt == 1) {
      objects = h().liveObjects();
      bodies = h().bodies();
    }
    // Each loss's puff stays where it was, by rule; nothing else may pile up.
    EXPECT_EQ(h().liveObjects(), objects + static_cast<std::size_t>(attempt - 1));
    EXPECT_EQ(h().bodies(), bodies);
    EXPECT_EQ(goals(), 1u);
  }
}

TEST_F(LevelTest, ALossLeavesItsEmitterAlsoAfterARetry) {
  startGame();
  app::LevelScene* l = enterLevel(1);
  ASSERT_NE(l, nullptr);
  Point ballAt;
  loseNow();
  // Kept now because the retry puts the ball back to its start; the emitter has to stay where the
  // ball was lost.
  ballAt = {l->ball()->x(), l->ball()->y()};
  // The emitters are found by their type among the children of the view, and looked up again at
  // each call, so that the check after the retry sees the view as it is then.
  auto emitters = [&] {
    std::vector<DisplayObject*> out;
    for (const auto& child : l->view()->children())
      if (dynamic_cast<particles::Emitter*>(child.get())) out.push_back(child.get());
    return out;
  };
  ASSERT_EQ(emitters().size(), 1u);
  EXPECT_NEAR(emitters()[0]->x(), ballAt.x, 1e-9);
  advance(1000);
  tap(kPanel);
  ASSERT_EQ(emitters().size(), 1u);
  EXPECT_NEAR(emitters()[0]->y(), ballAt.y, 1e-9);
}

TEST_F(LevelTest, SoundFollowsTheSwitch) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    startGame();
    // Set straight in the store, without a visit to the menu, and before the level is entered.
    app::mydata::store().settings.soundOn = on;
    enterLevel(1);
    loseNow();
    advance(1000);
    // The retry lets one run of the level end both ways, so the loss sound must come first and the
    // win sound second.
    tap(kPanel);
    winNow();
    // The second round expects no calls although the first made two, so the record of calls has to
    // begin empty in each round.
    auto plays = h().serviceCalls().of("sound", "play");
    if (on) {
      ASSERT_EQ(plays.size(), 2u);
      EXPECT_NE(plays[0].args.at(0).find("die.wav"), std::string::npos);
      EXPECT_NE(plays[1].args.at(0).find("yes.wav"), std::string::npos);
    } else {
      EXPECT_TRUE(plays.empty());
    }
    platform::scene::reset();
  }
}

TEST_F(LevelTest, PanelsComeOneSecondAfterTheEnd) {
  startGame();
  app::LevelScene* l = enterLevel(1);
  ASSERT_NE(l, nullptr);
  loseNow();  // the contact comes within the 20 ms loseNow waits
  // With the 20 ms of loseNow this makes 980 ms, so the panel cannot be due yet. The next 40 ms
  // bring it to 1020, which is late enough even if the contact came at the end of those 20 ms.
  advance(960);
  EXPECT_EQ(l->losePanel(), nullptr);
  advance(40);
  ASSERT_NE(l->losePanel(), nullptr);
  EXPECT_EQ(l->losePanel()->x(), 240);
  EXPECT_EQ(l->losePanel()->width(), 0);  // a group; its face is the picture
  EXPECT_NEAR(l->losePanel()->face()->width(), 142, 1e-9);
}

// One platform and the icons its win panel must show; an icon marked false has to be absent, not
// merely hidden.
struct WinPanelCase {
  const char* platform;
  bool facebook, twitter, share;
};

class WinPanelTest : public GameTest, public ::testing::WithParamInterface<WinPanelCase> {};

TEST_P(WinPanelTest, IconsPerPlatform) {
  const WinPanelCase& c = GetParam();
  startGame(c.platform);
  app::LevelScene* l = enterLevel(5);
  ASSERT_NE(l, nullptr);
  winNow();
  // Cleared after the win but before the panel comes, so that the count below takes in nothing the
  // game wrote earlier.
  h().clearConsole();
  advance(1000);
  EXPECT_EQ(consoleCount(c.platform), 1u) << "the panel writes the platform's name";
  EXPECT_EQ(l->facebookIcon() != nullptr, c.facebook);
  EXPECT_EQ(l->twitterIcon() != nullptr, c.twitter);
  EXPECT_EQ(l->shareIcon() != nullptr, c.share);
  // The next button is wanted on each of the platforms, whatever icons stand beside it.
  ASSERT_NE(l->nextButton(), nullptr);
  if (c.facebook) {
    EXPECT_EQ(l->facebookIcon()->x(), 190);
  }
  if (c.twitter) {
    EXPECT_EQ(l->twitterIcon()->x(), 290);
  }
  if (c.share) {
    EXPECT_EQ(l->shareIcon()->y(), 260);
  }
}

INSTANTIATE_TEST_SUITE_P(Platforms, WinPanelTest,
                         ::testing::Values(WinPanelCase{"iPhone OS", true, true, false},
                                           WinPanelCase{"Android", true, false, true},
                                           WinPanelCase{"Windows", false, false, false}),
                         [](const auto& info) {
                           // GoogleTest builds the test's name from this text and allows no spaces
                           // in it, so "iPhone OS" becomes "iOS"; the other platform names can be
                           // used as they are.
                           return std::string(info.param.platform).substr(0, 3) == "iPh"
                                      ? std::string("iOS")
                                      : std::string(info.param.platform);
                         });

// In the cases below exactly one of two things follows from the tap: with a popup available its
// link is given and no alert is expected, without one the link is null and the alert must come.
struct TwitterCase {
  const char* name;
  const char* platform;
  bool popup;
  const char* link;  // the popup's one link; null when no popup is shown
  bool alert;
};

class TwitterTest : public GameTest, public ::testing::WithParamInterface<TwitterCase> {};

TEST_P(TwitterTest, SharesOrExplains) {
  const TwitterCase& c = GetParam();
  startGame(c.platform);
  // Decides what the services answer when the game wants to share, so it has to be set before the
  // icon is tapped.
  services::settings().sharePopupAvailable = c.popup;
  app::LevelScene* l = enterLevel(12);
  ASSERT_NE(l, nullptr);
  // The win comes right after the entry, with a count far below 20, and this gives the 3 stars
  // named in the message.
  winNow();
  advance(1000);
  tap(kTwitter);  // the Twitter icon on iOS, the share icon on Android
  advance(20);
  auto popups = h().serviceCalls().of("share", "showPopup");
  if (c.link) {
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].args.at(0), "twitter");
    EXPECT_EQ(popups[0].args.at(1), "I just got 3 stars in level 12");
    // Asserted before the third argument is read: exactly one link goes with the message.
    ASSERT_EQ(popups[0].args.size(), 3u);
    EXPECT_EQ(popups[0].args.at(2), app::link(c.link));
  } else {
    EXPECT_TRUE(popups.empty());
  }
  auto shown = h().serviceCalls().of("alerts", "showAlert");
  if (c.alert) {
    ASSERT_EQ(shown.size(), 1u);
    std::vector<std::string> expected = {"Cannot send twitter message.",
                                         "Please setup your twitter account or check your network connection.", "OK"};
    EXPECT_EQ(shown[0].args, expected);
    auto open = alerts::openAlerts();
    ASSERT_EQ(open.size(), 1u);
    // The alert was shown with a single button label, "OK", and this is its button 1. The result
    // is tested before it is dereferenced, since there may be no such place.
    auto ok = alerts::buttonCentre(open[0], 1);
    ASSERT_TRUE(ok);
    tap(*ok);
    EXPECT_TRUE(alerts::openAlerts().empty());
    EXPECT_EQ(current(), "12") << "the alert changes nothing in the game";
  } else {
    EXPECT_TRUE(shown.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Shares, TwitterTest,
                         ::testing::Values(TwitterCase{"IosPopup", "iPhone OS", true, "iosStore", false},
                                           TwitterCase{"AndroidShareIcon", "Android", true, "androidStore", false},
                                           TwitterCase{"IosNoPopup", "iPhone OS", false, nullptr, true},
                                           TwitterCase{"AndroidNoPopup", "Android", false, nullptr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LevelTest, FacebookShareLogsInThenPostsTheStoreLink) {
  struct Case {
    const char* platform;
    bool loginOk;
    std::vector<std::string> lines;  // after the platform's name
  } cases[] = {
      {"iPhone OS",
       true,
       {"event.name:\tfbconnect", "isError: \tfalse", "didComplete: \ttrue", "event.type:\tsession", "iPhone OS",
        "event.name:\tfbconnect", "isError: \tfalse", "didComplete: \ttrue", "event.type:\tdialog",
        "dialog\tfbconnect://success?post_id=desktop_1"}},
      {"Android", false, {"event.name:\tfbconnect", "isError: \ttrue", "didComplete: \tfalse", "event.type:\tsession"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform);
    startGame(c.platform);
    services::settings().facebookLoginOk = c.loginOk;
    enterLevel(3);
    winNow();
    advance(1000);
    // The panel has already written the platform's name; without this the first line kept below
    // would not be the one the tap wrote.
    h().clearConsole();
    tap(kFacebook);
    advance(100);
    std::vector<std::string> lines;
    // Drops the lines that other parts write, by how they begin: rfind with position 0 gives 0
    // only when the text stands at the very start of the line.
    for (const std::string& line : h().consoleLines())
      if (line.rfind("analytics", 0) != 0 && line.rfind("facebook feed", 0) != 0 && line.rfind("facebook:", 0) != 0)
        lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    // The name opens the output in both cases, so it is checked here and taken off. With a login
    // that succeeds it comes a second time, between the session's lines and the dialog's, and that
    // one stays in the expected list.
    EXPECT_EQ(lines[0], c.platform);
    lines.erase(lines.begin());
    EXPECT_EQ(lines, c.lines);
    auto dialogs = h().serviceCalls().of("facebook", "showDialog");
    // The dialog opens only after a login that succeeded; after a failed one the session's lines
    // are the last and no dialog call may be recorded.
    if (c.loginOk) {
      ASSERT_EQ(dialogs.size(), 1u);
      EXPECT_EQ(dialogs[0].args.at(1), "link=" + app::link("iosStore"));
    } else {
      EXPECT_TRUE(dialogs.empty());
    }
    platform::scene::reset();
  }
}

TEST_F(LevelTest, TheLastLevelsNextButtonOpensTheMakersApps) {
  startGame("Android");
  enterLevel(25);
  winNow();
  advance(1000);
  tap(kPanel);
  advance(kEntryMs);
  EXPECT_EQ(current(), "25") << "level 25 stays";
  // The scenes of the levels are registered under their numbers, so without a "26" there is
  // nothing the button could lead on to.
  EXPECT_FALSE(platform::scene::isRegistered("26"));
  EXPECT_EQ(events().back(), "android-more app");
  auto urls = h().serviceCalls().of("device", "openURL");
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0].args.at(0), app::link("androidPublisherList"));
}

TEST_F(LevelTest, TheDoneButtonActsOnlyWhenTheTouchEndsOnIt) {
  startGame();
  app::LevelScene* l = enterLevel(1);
  ASSERT_NE(l, nullptr);
  // The touch begins on the button but is moved away and ends at (200, 200), so it is not a tap.
  // The level must stay, although the steering has already stopped.
  h().touch(TouchPhase::Began, kDone.x, kDone.y);
  EXPECT_FALSE(l->isListening()) << "any touch on it stops the steering";
  h().touch(TouchPhase::Moved, 200, 200);
  h().touch(TouchPhase::Ended, 200, 200);
  advance(kEntryMs);
  EXPECT_EQ(current(), "1");
  double x = l->ball()->x();
  h().tilt(0, -1);
  advance(500);
  // Compared without a tolerance: after half a second of tilt the ball may not have moved at all.
  EXPECT_EQ(l->ball()->x(), x) << "the ball is no longer steered";
  EXPECT_GT(l->count(), 0) << "the counter runs on";
  tap(kDone);
  advance(kEntryMs);
  EXPECT_EQ(current(), app::scenes::kLevelSelect);
  // The scene object outlives the leaving and can still be asked; only its map, and with it the
  // physics bodies, is gone.
  EXPECT_EQ(l->map(), nullptr) << "the map is destroyed before leaving";
  EXPECT_EQ(h().bodies(), 0u);
}

// Leaving stops the attempt but leaves it on screen: the level fades out with
// its ball, goal and texts where they were, and its counter stands still.
TEST_F(LevelTest, ALeftLevelFadesOutWithItsAttemptStill) {
  startGame();
  app::LevelScene* l = enterLevel(2);
  ASSERT_NE(l, nullptr);
  // One step of the counter is done and the second would come 500 ms later, within the waits
  // below. A count that still reads 1 at the end shows that leaving stopped the timer.
  advance(1500);
  tap(kDone);
  // Long enough for the transition to have begun and too short for it to end, so the objects are
  // looked at during the fade.
  advance(100);
  ASSERT_TRUE(platform::scene::isTransitioning());
  const DisplayObject* attempt[] = {l->ball(), l->goal(), l->counterText(), l->levelText()};
  for (const DisplayObject* o : attempt) {
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(o->removed());
    EXPECT_EQ(o->parent(), l->view());
  }
  advance(3000);
  EXPECT_EQ(current(), app::scenes::kLevelSelect);
  EXPECT_EQ(l->count(), 1) << "the counter stopped when the level was left";
  EXPECT_EQ(l->counterText()->text(), "1");
}

TEST_F(LevelTest, NoPanelOfAnOldAttemptEverAppears) {
  startGame();
  enterLevel(1);
  loseNow();
  // The lost attempt's panel is still some 700 ms away when the level is left, so its timer is
  // pending at that moment.
  advance(300);
  tap(kDone);  // within the 1000 ms
  advance(kEntryMs);
  app::LevelScene* again = enterLevel(1);
  ASSERT_NE(again, nullptr);
  // Watched for 7 s in steps of 100 ms, far beyond the one second after which the old panel was
  // due.
  for (int i = 0; i < 70; ++i) {
    advance(100);
    EXPECT_EQ(again->losePanel(), nullptr);
  }
  EXPECT_EQ(again->attempt(), Attempt::Playing);
  // The old scene's timers ended with it: only the new counter runs (the
  // how-to-steer line of level 1 has gone by now).
  EXPECT_EQ(h().runtime().activeTimers(), 1u);
}

TEST_F(LevelTest, ManyEntriesLeaveNothingBehind) {
  startGame();
  std::size_t objects = 0, timers = 0, tweens = 0;
  for (int i = 0; i < 100; ++i) {
    app::LevelScene* l = enterLevel(1);
    ASSERT_NE(l, nullptr);
    // The rounds go through three ways of leaving: after a loss with its panel still pending,
    // after a win with the panel shown, and in the middle of play.
    if (i % 3 == 0) loseNow();
    if (i % 3 == 1) {
      winNow();
      advance(1000);
    }
    tap(kDone);
    advance(kEntryMs);
    ASSERT_EQ(current(), app::scenes::kLevelSelect);
    if (i == 3) {  // after a loss, with level 1's stars from round 1 on the level select; the last round is a loss too
      objects = h().liveObjects();
      timers = h().runtime().activeTimers();
      tweens = h().runtime().activeTweens();
    }
  }
  EXPECT_EQ(h().liveObjects(), objects);
  EXPECT_EQ(h().bodies(), 0u);
  EXPECT_EQ(h().runtime().activeTimers(), timers);
  EXPECT_EQ(h().runtime().activeTweens(), tweens);
  // No steering listener is left: a tilt moves nothing in the hidden level.
  app::LevelScene* hidden = dynamic_cast<app::LevelScene*>(platform::scene::getScene("1"));
  ASSERT_NE(hidden, nullptr);
  EXPECT_FALSE(hidden->isListening());
}

TEST_F(LevelTest, AMapThatCannotBeBuiltReturnsToTheLevelSelect) {
  // Static, so that the lambda below can name it without a capture and the row is still there
  // whenever the scene is made.
  static const app::levels::Level broken{1, "no-such-map.json", {439, 31}, {49, 150}, app::IadApp::B};
  startGame();
  platform::scene::registerScene("broken",
                                 [] { return std::unique_ptr<platform::scene::Scene>(new app::LevelScene(broken)); });
  std::size_t objects = h().liveObjects();
  app::enterScene("broken");
  // Time for two transitions: one into the broken level and one back to the level select.
  advance(kEntryMs * 2);
  EXPECT_EQ(current(), app::scenes::kLevelSelect);
  EXPECT_TRUE(consoleHas("Level 1: its map no-such-map.json could not be built; back to the level select"));
  EXPECT_EQ(h().bodies(), 0u);
  auto* failed = dynamic_cast<app::LevelScene*>(platform::scene::getScene("broken"));
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->view()->numChildren(), 0u) << "nothing of the level is left on screen";
  EXPECT_EQ(h().liveObjects(), objects + 1)
      << "the failed scene's empty view is all that stays, until it is entered again";
}

}  // namespace
}  // namespace gametest
