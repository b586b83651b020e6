// The desktop services driven through the test harness: settings from a shipped
// file, the environment and flags; the advert providers' reports and the fallback
// they allow; Audience Network; analytics lines; Facebook; the share popup;
// alerts answered by a tap on the overlay; device calls and screen capture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/json/Json.hpp"
#include "quarrow_platform/services/Ads.hpp"
#include "quarrow_platform/services/Alerts.hpp"
#include "quarrow_platform/services/Analytics.hpp"
#include "quarrow_platform/services/AudienceNetwork.hpp"
#include "quarrow_platform/services/Device.hpp"
#include "quarrow_platform/services/Facebook.hpp"
#include "quarrow_platform/services/Settings.hpp"
#include "quarrow_platform/services/Share.hpp"
#include "quarrow_platform/testing/Harness.hpp"

using namespace platform;
using namespace platform::services;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

// The environment belongs to the whole process, so these are unset before and after each test of
// the fixture. A test that sets another variable has to add it here, or the value leaks into later
// tests.
const char* kEnvNames[] = {"TILTMAZE_PLATFORM_NAME", "TILTMAZE_AD_ERRORS", "TILTMAZE_FACEBOOK_LOGIN",
                           "TILTMAZE_SHARE_POPUP",   "TILTMAZE_OPEN_URLS", "TILTMAZE_ADMOB_IOS"};

// A resource folder with its own services.json, and a clean environment.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before the harness is built, so that no variable from the developer's shell
    // overrides the values in the file written below.
    for (const char* n : kEnvNames) unsetenv(n);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep the folders apart when several tests run at the same
    // time.
    dir_ = fs::temp_directory_path() / ("tiltmaze-services-" + std::to_string(::getpid()) + "-" + info->name());
    fs::create_directories(dir_);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the harness looks for it.
    std::ofstream(dir_ / "services.json") << R"({"identifiers": {"admobIos": "ca-app-pub-1111111111111111/2222222222",
      "facebookAppId": "3333333333333333"}, "links": {"iosStore": "https://apps.example.invalid/x"}})";
    platform::testing::HarnessOptions o;
    o.resources = dir_;
    h_ = std::make_unique<platform::testing::Harness>(o);
  }
  void TearDown() override {
    // The harness goes first, while its resource folder still exists. Reloading after the
    // variables are unset drops both the values they gave and those a test wrote straight into
    // settings().
    h_.reset();
    for (const char* n : kEnvNames) unsetenv(n);
    reloadSettings();
    // With an error code, a folder that can't be deleted doesn't throw and so doesn't fail the
    // test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  platform::testing::Harness& h() { return *h_; }

  fs::path dir_;
  // Held by pointer because it can be built only after services.json is written, and must be gone
  // before the folder is deleted.
  std::unique_ptr<platform::testing::Harness> h_;
};

}  // namespace

// ---- settings ----------------------------------------------------------------

TEST_F(ServicesTest, SettingsComeFromTheFileAndTheEnvironmentOverridesThem) {
  EXPECT_EQ(settings().identifier("admobIos"), "ca-app-pub-1111111111111111/2222222222");
  EXPECT_EQ(settings().link("iosStore"), "https://apps.example.invalid/x");
  // With neither a variable nor a flag, the name falls back to that of the running system.
  EXPECT_EQ(settings().platformName, systemPlatformName());
  EXPECT_TRUE(settings().adErrors.empty());
  EXPECT_TRUE(settings().facebookLoginOk);
  EXPECT_FALSE(settings().openUrls);

  // Cleared so that exactly one line can be expected from the lookup below. A missing identifier
  // gives an empty string and one console line naming the variable that would supply it.
  h().clearConsole();
  EXPECT_EQ(settings().identifier("vungleAppId"), "") << "not in this file";
  ASSERT_EQ(h().consoleLines().size(), 1u);
  EXPECT_NE(h().consoleLines()[0].find("TILTMAZE_VUNGLE_APP_ID"), std::string::npos) << h().consoleLines()[0];

  setenv("TILTMAZE_ADMOB_IOS", "ca-app-pub-9999999999999999/8888888888", 1);
  setenv("TILTMAZE_PLATFORM_NAME", "iPhone OS", 1);
  // Mixed case and the space after the comma are deliberate: the list is expected back trimmed and
  // in lower case, as "vungle" and "iad".
  setenv("TILTMAZE_AD_ERRORS", "Vungle, iad", 1);
  setenv("TILTMAZE_FACEBOOK_LOGIN", "fail", 1);
  setenv("TILTMAZE_SHARE_POPUP", "fail", 1);
  setenv("TILTMAZE_OPEN_URLS", "1", 1);
  // The variables were set after the settings had been loaded, so they are read again before the
  // checks.
  reloadSettings();
  EXPECT_EQ(settings().identifier("admobIos"), "ca-app-pub-9999999999999999/8888888888");
  EXPECT_EQ(settings().platformName, "iPhone OS");
  EXPECT_EQ(settings().adErrors, (std::set<std::string>{"vungle", "iad"}));
  EXPECT_FALSE(settings().facebookLoginOk);
  EXPECT_FALSE(settings().sharePopupAvailable);
  EXPECT_TRUE(settings().openUrls);
}

TEST(ServiceSettings, EnvironmentNamesOfIdentifiers) {
  // Each capital letter starts a new word after the prefix. Thus iadAppIdA splits into iad, App,
  // Id and A, and becomes TILTMAZE_IAD_APP_ID_A, with the single last letter a word of its own.
  const std::pair<const char*, const char*> cases[] = {
      {"admobIos", "TILTMAZE_ADMOB_IOS"},
      {"iadAppIdA", "TILTMAZE_IAD_APP_ID_A"},
      {"audienceNetworkPlacementId", "TILTMAZE_AUDIENCE_NETWORK_PLACEMENT_ID"},
      {"analyticsKey", "TILTMAZE_ANALYTICS_KEY"},
  };
  for (auto [key, env] : cases) EXPECT_EQ(environmentNameFor(key), env) << key;
}

TEST(ServiceSettings, TheShippedFileSetsEveryIdentifierAndLinkTheGameUses) {
  platform::testing::HarnessOptions o;
  // Goes two folders up from the test data and then into assets, so /r/tests/data leads to
  // /r/assets. A trailing slash in TEST_DATA_DIR would use up one of the two steps.
  o.resources = fs::path(TEST_DATA_DIR).parent_path().parent_path() / "assets";
  platform::testing::Harness h(o);
  for (const char* key : {"analyticsKey", "admobIos", "admobAndroid", "iadAppIdA", "iadAppIdB", "vungleAppId",
                          "facebookAppId", "audienceNetworkPlacementId"})
    EXPECT_FALSE(settings().identifier(key).empty()) << key;
  for (const char* key :
       {"iosStore", "androidStore", "androidPublisherList", "iosDeveloperPage", "windowsPhonePublisherPage"})
    EXPECT_FALSE(settings().link(key).empty()) << key;
  EXPECT_NE(settings().identifier("iadAppIdA"), settings().identifier("iadAppIdB"));
  // Looking up a missing identifier prints a line, so a quiet console confirms that the lookups
  // above found their values.
  EXPECT_TRUE(h.consoleLines().empty());
}

TEST_F(ServicesTest, CommandLineFlagsApplyAndTheRestIsPassedThrough) {
  // Here rest is what applyCommandLine hands back for the game, and consoleLines is how many
  // complaints the flags cause.
  struct Case {
    Strings args;
    Strings rest;
    std::string platform;
    std::set<std::string> errors;
    bool facebookOk, share, open;
    std::size_t consoleLines;
  };
  std::string sys = systemPlatformName();
  // A value may follow its flag as the next word or after an equals sign. The last two rows are
  // mistakes: "maybe" and a missing value each print one line and leave the setting at its
  // default, and the flag still isn't passed on to the game.
  const Case cases[] = {
      {{"game", "--level", "3"}, {"game", "--level", "3"}, sys, {}, true, true, false, 0},
      {{"game", "--platform-name", "Android", "--open-urls"}, {"game"}, "Android", {}, true, true, true, 0},
      {{"game", "--platform-name=iPhone OS", "x"}, {"game", "x"}, "iPhone OS", {}, true, true, false, 0},
      {{"game", "--ad-errors", "admob,iad", "--facebook-login", "fail"},
       {"game"},
       sys,
       {"admob", "iad"},
       false,
       true,
       false,
       0},
      {{"game", "--share-popup=fail", "--facebook-login=ok"}, {"game"}, sys, {}, true, false, false, 0},
      {{"game", "--facebook-login", "maybe"}, {"game"}, sys, {}, true, true, false, 1},
      {{"game", "--platform-name"}, {"game"}, sys, {}, true, true, false, 1},
  };
  for (const Case& c : cases) {
    // Undoes the flags of the previous case, which would otherwise stay in force for this one.
    reloadSettings();
    h().clearConsole();
    // The second argument labels a failure, so each case needs at least two arguments.
    EXPECT_EQ(applyCommandLine(c.args), c.rest) << c.args[1];
    EXPECT_EQ(settings().platformName, c.platform) << c.args[1];
    EXPECT_EQ(settings().adErrors, c.errors) << c.args[1];
    EXPECT_EQ(settings().facebookLoginOk, c.facebookOk) << c.args[1];
    EXPECT_EQ(settings().sharePopupAvailable, c.share) << c.args[1];
    EXPECT_EQ(settings().openUrls, c.open) << c.args[1];
    EXPECT_EQ(h().consoleLines().size(), c.consoleLines) << c.args[1];
  }
}

// ---- adverts -----------------------------------------------------------------

namespace {
ads::ShowOptions notAnimatedRotating() {
  ads::ShowOptions o;
  o.isAnimated = false;
  o.isAutoRotation = true;
  return o;
}

// The game's fallback between providers: AdMob, then iAd on iOS, then Vungle.
struct Fallback {
  Strings console;
  // The listeners keep a pointer to this object, so it has to stay in place for as long as a
  // report can still arrive.
  void install(const std::string& platformName) {
    ads::init("iad", "com.example.a", [this](const ads::AdEvent& e) {
      if (!e.isError) return;
      console.push_back("iads ad fail\t" + e.type);
      // The next provider is chosen before show is called, because show goes to whichever provider
      // is current.
      ads::setCurrentProvider("vungle");
      ads::show("interstitial", notAnimatedRotating());
    });
    // The name is captured by value: the listener runs long after install has returned, when the
    // reference parameter may no longer be valid.
    ads::init("admob", "ca-app-pub-0/1", [this, platformName](const ads::AdEvent& e) {
      // The report of a successful init also comes this way, with an empty type, so the console
      // gets a line ending in a bare tab before any advert is shown.
      if (!e.isError) {
        console.push_back("show admob ads ok\t" + e.type);
        return;
      }
      console.push_back("admob ads fail\t" + e.type);
      ads::setCurrentProvider(platformName == "iPhone OS" ? "iad" : "vungle");
      // Two shows follow one failure. If the next provider fails as well, its listener therefore
      // runs twice, once for the interstitial and once for the banner.
      ads::show("interstitial", notAnimatedRotating());
      ads::show("banner");
    });
    ads::init("vungle", "000000000000000000000000", [this](const ads::AdEvent& e) {
      // Vungle is the end of the chain: its failure is written down and nothing further is shown.
      if (e.isError) console.push_back("Failed to receive vungle\t" + e.type);
    });
    // Chosen explicitly after the three inits, so the chain starts at AdMob whatever order they
    // ran in.
    ads::setCurrentProvider("admob");
  }
};
}  // namespace

TEST_F(ServicesTest, AdvertReportsComeOnTheClockNotInsideTheCall) {
  std::vector<ads::AdEvent> seen;
  ads::init("admob", "ca-app-pub-0/1", [&](const ads::AdEvent& e) { seen.push_back(e); });
  EXPECT_TRUE(seen.empty());
  // Advancing by zero is enough to deliver the init report, which is due at once but waits for the
  // clock.
  h().advance(0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].phase, "init");
  EXPECT_FALSE(seen[0].isError);

  ads::ShowOptions unit;
  unit.appId = "ca-app-pub-0/2";
  ads::show("interstitial", unit);
  // One step short of the delay there is still just the init report; the next millisecond brings
  // the second.
  h().advance(ads::kShowReportMs - 1);
  EXPECT_EQ(seen.size(), 1u);
  h().advance(1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].phase, "shown");
  EXPECT_EQ(seen[1].type, "interstitial");
  EXPECT_TRUE(ads::isShowing());

  ads::hide();
  h().advance(100);
  EXPECT_EQ(seen.size(), 2u) << "hide reports nothing";
  EXPECT_FALSE(ads::isShowing());

  // An unknown name is refused and the current provider stays as it was.
  EXPECT_FALSE(ads::setCurrentProvider("adcolony"));
  EXPECT_EQ(ads::currentProvider(), "admob");
  // Only appId was set, so the other options recorded here are the defaults of ShowOptions.
  EXPECT_EQ(h().serviceCalls().of("ads", "show")[0].args,
            (Strings{"admob", "interstitial", "0", "0", "ca-app-pub-0/2", "true", "false"}));
}

TEST_F(ServicesTest, TheErrorSettingDrivesTheFallbackChain) {
  struct Case {
    std::string platform;
    std::set<std::string> errors;
    Strings shows;    // provider:type, in order
    Strings console;  // after the init report's "show admob ads ok\t"
  };
  // In the third case AdMob fails once, which shows an interstitial and a banner on iAd. Both
  // fail, and each failure shows an interstitial on Vungle, hence its two equal entries. In the
  // second case iAd works, and its listener writes nothing for a success.
  const Case cases[] = {
      {"iPhone OS", {}, {"admob:interstitial"}, {"show admob ads ok\tinterstitial"}},
      {"iPhone OS",
       {"admob"},
       {"admob:interstitial", "iad:interstitial", "iad:banner"},
       {"admob ads fail\tinterstitial"}},
      {"iPhone OS",
       {"admob", "iad"},
       {"admob:interstitial", "iad:interstitial", "iad:banner", "vungle:interstitial", "vungle:interstitial"},
       {"admob ads fail\tinterstitial", "iads ad fail\tinterstitial", "iads ad fail\tbanner"}},
      {"Android",
       {"admob", "vungle"},
       {"admob:interstitial", "vungle:interstitial", "vungle:banner"},
       {"admob ads fail\tinterstitial", "Failed to receive vungle\tinterstitial", "Failed to receive vungle\tbanner"}},
  };
  for (const Case& c : cases) {
    // Runs before the settings and providers of the case are set up, so calls and listeners of the
    // previous case don't count towards this one.
    services::resetAll();
    settings().platformName = c.platform;
    settings().adErrors = c.errors;
    Fallback f;
    f.install(c.platform);
    h().advance(0);
    ads::show("interstitial");
    // Has to be long enough for the longest chain, in which AdMob, iAd and Vungle report one after
    // another and each show starts when the report before it arrives.
    h().advance(100);
    Strings shows;
    for (const auto& call : h().serviceCalls().of("ads", "show")) shows.push_back(call.args[0] + ":" + call.args[1]);
    EXPECT_EQ(shows, c.shows) << c.platform;
    // The line from AdMob's init report, with its empty type, stands first in every case, so the
    // table leaves it out.
    Strings console{"show admob ads ok\t"};
    console.insert(console.end(), c.console.begin(), c.console.end());
    EXPECT_EQ(f.console, console) << c.platform;
  }
}

TEST_F(ServicesTest, ShowingOnAProviderNeverInitialisedReportsNothing) {
  bool heard = false;
  ads::init("admob", "x", [&](const ads::AdEvent&) { heard = true; });
  h().advance(0);
  // The init report has just set this to true, so it is cleared to watch the show alone.
  heard = false;
  // A known provider can be made current without an init. The show then prints a console line, and
  // the listener registered for AdMob must not hear about it.
  ads::setCurrentProvider("iad");
  h().clearConsole();
  ads::show("interstitial");
  h().advance(100);
  EXPECT_FALSE(heard);
  EXPECT_TRUE(h().consoleHas("'iad' is not initialised"));
}

// ---- Audience Network ---------------------------------------------------------

TEST_F(ServicesTest, AudienceNetworkInitialisesLoadsAndShowsOnTheClock) {
  Strings seen;
  audience::init([&](const audience::AudienceEvent& e) {
    seen.push_back(e.phase + " " + e.type + " " + e.placementId + (e.isError ? " error" : ""));
  });
  h().advance(0);
  // The init event has neither type nor placement, so the joined text ends in two spaces.
  EXPECT_EQ(seen, (Strings{"init  "}));

  audience::load("interstitial", "111_222");
  EXPECT_FALSE(audience::isLoaded("interstitial", "111_222")) << "loaded only when it reports so";
  h().advance(audience::kLoadReportMs);
  EXPECT_TRUE(audience::isLoaded("interstitial", "111_222"));
  audience::show("interstitial", "111_222", "bottom");
  // Up to the last millisecond of the viewing time the list holds just the init and loaded events.
  h().advance(audience::kViewMs - 1);
  EXPECT_EQ(seen.size(), 2u);
  h().advance(1);
  EXPECT_EQ(seen, (Strings{"init  ", "loaded interstitial 111_222", "closed interstitial 111_222"}));
  // A loaded interstitial is good for one show and has to be loaded again for the next.
  EXPECT_FALSE(audience::isLoaded("interstitial", "111_222"));

  audience::load("banner", "111_333");
  h().advance(audience::kLoadReportMs);
  audience::show("banner", "111_333");
  h().advance(audience::kViewMs);
  // A banner's viewing time ends in a click here, where the interstitial's ended in being closed.
  EXPECT_EQ(seen.back(), "clicked banner 111_333");

  audience::show("interstitial", "111_222");  // shown already: not loaded any more
  // A show without a loaded advert fails on the clock as well, after the same delay as a load
  // report.
  h().advance(audience::kLoadReportMs);
  EXPECT_EQ(seen.back(), "failed interstitial 111_222 error");

  // The provider is named in lower case, the form in which the settings keep these names. With it
  // listed, the load must not end in a "loaded" event.
  settings().adErrors = {"audiencenetwork"};
  audience::load("interstitial", "111_222");
  h().advance(audience::kLoadReportMs);
  EXPECT_EQ(seen.back(), "failed interstitial 111_222 error");
  EXPECT_EQ(h().serviceCalls().of("audience", "show")[0].args, (Strings{"interstitial", "111_222", "bottom"}));
}

// ---- analytics ---------------------------------------------------------------

TEST_F(ServicesTest, AnalyticsEventsAreJsonLinesInTheDocumentsFolder) {
  settings().platformName = "Android";
  analytics::logEvent("app啟動");  // before init: still written, marked so
  analytics::init("FAKEANALYTICSKEY0000");
  // Moves the virtual clock, so that the lines written before and after init can be told apart by
  // their "clock" values of 0 and 250.
  h().advance(250);
  const Strings names{"android-關卡12", "more app", "聲音按鈕切換"};
  for (const auto& n : names) analytics::logEvent(n);

  EXPECT_EQ(analytics::logFile(), h().documents() / "analytics.jsonl");
  // Read as binary so that the bytes of the Chinese names and the line ends arrive unchanged.
  std::ifstream in(analytics::logFile(), std::ios::binary);
  Strings lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  // The time comes from the real clock, so its form alone can be checked, down to three decimals
  // and the closing Z. The virtual "clock" value can be compared exactly.
  const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  Strings events;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Value v = json::decode(lines[i]);
    ASSERT_TRUE(v.isTable()) << lines[i];
    EXPECT_TRUE(std::regex_match(std::string(v.get("time").asText()), iso)) << lines[i];
    EXPECT_EQ(v.get("platform").asText(), "Android");
    // The first line, index 0, is the event logged before init; the three after it carry true.
    EXPECT_EQ(v.get("initialised").asBoolean(), i > 0);
    EXPECT_DOUBLE_EQ(v.get("clock").asNumber(), i == 0 ? 0 : 250);
    events.emplace_back(v.get("event").asText());
  }
  EXPECT_EQ(events, (Strings{"app啟動", "android-關卡12", "more app", "聲音按鈕切換"}));
  EXPECT_TRUE(h().consoleHas("analytics: 聲音按鈕切換"));
  EXPECT_EQ(h().serviceCalls().count("analytics", "logEvent"), 4u);
  EXPECT_EQ(h().serviceCalls().of("analytics", "init")[0].args, (Strings{"FAKEANALYTICSKEY0000"}));
}

// ---- Facebook ----------------------------------------------------------------

TEST_F(ServicesTest, FacebookLoginThenFeedDialogAsTheGameDoesIt) {
  std::vector<facebook::FacebookEvent> seen;
  facebook::login("3333333333333333", [&](const facebook::FacebookEvent& e) {
    seen.push_back(e);
    // The same listener also receives the dialog's own event. Without the test for a session
    // login, that event would open another dialog, and so on without end.
    if (e.type == "session" && e.phase == "login" && !e.isError)
      facebook::showDialog("feed", {{"link", "https://apps.example.invalid/x"}});
  });
  EXPECT_TRUE(seen.empty());
  h().advance(facebook::kReportMs);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "fbconnect");
  EXPECT_FALSE(seen[0].isError);
  EXPECT_TRUE(seen[0].didComplete);
  EXPECT_TRUE(facebook::isLoggedIn());
  // The dialog was opened from within the login report, so its own delay starts there and needs a
  // second advance.
  h().advance(facebook::kReportMs);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].type, "dialog");
  EXPECT_TRUE(seen[1].didComplete);
  EXPECT_FALSE(seen[1].isError);
  EXPECT_EQ(seen[1].response, "fbconnect://success?post_id=desktop_1");
  // Each dialog parameter is recorded as one "key=value" text after the dialog's name.
  EXPECT_EQ(h().serviceCalls().of("facebook", "showDialog")[0].args,
            (Strings{"feed", "link=https://apps.example.invalid/x"}));
}

TEST_F(ServicesTest, FacebookLoginFailsBySettingAndTheFeedThenRefuses) {
  settings().facebookLoginOk = false;
  std::vector<facebook::FacebookEvent> seen;
  facebook::login("3333333333333333", [&](const facebook::FacebookEvent& e) { seen.push_back(e); }, {"publish"});
  h().advance(facebook::kReportMs);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].isError);
  EXPECT_FALSE(seen[0].didComplete);
  EXPECT_EQ(seen[0].phase, "loginFailed");
  // There is no listener argument here: the one given to login still receives the refusal, even
  // though that login failed.
  facebook::showDialog("feed", {{"link", "x"}});
  h().advance(facebook::kReportMs);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[1].isError);
  EXPECT_EQ(seen[1].response, "not logged in");
  // The permissions asked for are recorded after the app id.
  EXPECT_EQ(h().serviceCalls().of("facebook", "login")[0].args, (Strings{"3333333333333333", "publish"}));
}

// ---- share popup -------------------------------------------------------------

TEST_F(ServicesTest, TwitterPopupCheckAndShowAreRecorded) {
  std::string outcome;
  ASSERT_TRUE(share::canShowPopup("twitter"));
  EXPECT_TRUE(share::showPopup("twitter", {"I just got 3 stars in level 12",
                                           {"https://apps.example.invalid/x"},
                                           [&](const share::ShareEvent& e) { outcome = e.action; }}));
  EXPECT_TRUE(h().consoleHas("showPopup twitter: I just got 3 stars in level 12\thttps://apps.example.invalid/x"));
  // The popup has been recorded and printed, but its outcome comes on the clock, so it is still
  // empty here.
  EXPECT_EQ(outcome, "");
  h().advance(10);
  EXPECT_EQ(outcome, "sent");

  settings().sharePopupAvailable = false;
  EXPECT_FALSE(share::canShowPopup("twitter"));
  auto calls = h().serviceCalls().of("share");
  // One entry for each of the three calls in this test. A check records its answer as the second
  // argument, which is how "true" and "false" come to stand in the first and last.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args, (Strings{"twitter", "true"}));
  EXPECT_EQ(calls[1].call, "showPopup");
  EXPECT_EQ(calls[1].args, (Strings{"twitter", "I just got 3 stars in level 12", "https://apps.example.invalid/x"}));
  EXPECT_EQ(calls[2].args, (Strings{"twitter", "false"}));
}

// ---- alerts ------------------------------------------------------------------

TEST_F(ServicesTest, AnAlertIsAModalOverlayAndATapOnAButtonAnswersTheListener) {
  int underneath = 0;
  auto button = display::newRect(nullptr, 240, 160, 480, 320);
  button->setFill({0, 0, 1, 1});
  // The comparison is true from the first tap on, so one expression both counts the tap and
  // reports it as handled.
  button->addTapListener([&](const TapEvent&) { return ++underneath > 0; });

  std::vector<alerts::AlertEvent> answers;
  auto id = alerts::showAlert("Cannot send twitter message.",
                              "Please setup your twitter account or check your network connection.", {"Later", "OK"},
                              [&](const alerts::AlertEvent& e) { answers.push_back(e); });
  EXPECT_EQ(h().serviceCalls().of("alerts", "showAlert")[0].args,
            (Strings{"Cannot send twitter message.",
                     "Please setup your twitter account or check your network connection.", "Later", "OK"}));

  // Something put on the stage later still lies under the alert after a frame.
  display::newRect(nullptr, 240, 160, 480, 320)->addTapListener([&](const TapEvent&) { return ++underneath > 0; });
  // Lets a frame pass, in which the alert can come back to the front above the rectangle just
  // added.
  h().advance(20);

  h().render();
  Color corner = h().pixel(2, 2);
  EXPECT_LT(corner.b, 0.7) << "the screen is dimmed";
  EXPECT_GT(corner.b, 0.3);
  // Buttons are numbered from 1 in the order given, so 2 is "OK". The answer's index below uses
  // the same numbers.
  auto ok = alerts::buttonCentre(id, 2);
  ASSERT_TRUE(ok);
  // Taken 10 away from the centre, so that the pixel shows the button's face and not its label.
  Color onButton = h().pixel(static_cast<int>(ok->x), static_cast<int>(ok->y) - 10);
  EXPECT_GT(onButton.b, 0.8);
  EXPECT_LT(onButton.g, 0.6);

  h().tap(5, 5);
  EXPECT_EQ(underneath, 0) << "the overlay swallows taps outside its buttons";
  EXPECT_TRUE(answers.empty());

  h().tap(ok->x, ok->y);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].action, "clicked");
  EXPECT_EQ(answers[0].index, 2);
  EXPECT_EQ(answers[0].id, id);
  EXPECT_TRUE(alerts::openAlerts().empty());
  h().tap(5, 5);
  EXPECT_EQ(underneath, 1) << "closed: taps reach the stage again";
}

TEST_F(ServicesTest, CancellingAnAlertTellsItsListener) {
  std::vector<alerts::AlertEvent> answers;
  // The empty button list is the case under test: it gives a single button, so index 1 exists
  // below and index 2 does not.
  auto first = alerts::showAlert("A", "one", {}, [&](const alerts::AlertEvent& e) { answers.push_back(e); });
  auto second = alerts::showAlert("B", "two", {"Yes", "No"});
  EXPECT_EQ(alerts::openAlerts(), (std::vector<alerts::AlertId>{first, second}));
  ASSERT_TRUE(alerts::buttonCentre(first, 1));
  EXPECT_FALSE(alerts::buttonCentre(first, 2)) << "no buttons given: one OK button";
  EXPECT_TRUE(alerts::cancelAlert(first));
  // A second cancel finds nothing open. It must not call the listener again either, which the
  // count of one answer below checks.
  EXPECT_FALSE(alerts::cancelAlert(first));
  ASSERT_EQ(answers.size(), 1u);
  // The answer is there without advancing the clock, so cancelling tells the listener within the
  // call. Index 0 can't be mistaken for a button, since those start at 1.
  EXPECT_EQ(answers[0].action, "cancelled");
  EXPECT_EQ(answers[0].index, 0);
  EXPECT_EQ(alerts::openAlerts(), (std::vector<alerts::AlertId>{second}));
}

// ---- device --------------------------------------------------------------------

TEST_F(ServicesTest, DeviceCallsAreRecordedInOrder) {
  settings().platformName = "iPhone OS";
  device::hideStatusBar();
  EXPECT_TRUE(device::isStatusBarHidden());
  EXPECT_EQ(device::platformName(), "iPhone OS");
  // The console is emptied so that the URL line can be compared as the whole output.
  h().clearConsole();
  EXPECT_TRUE(device::openURL("itms-apps://apps.example.invalid/developer/placeholder"));
  EXPECT_EQ(h().consoleLines(), (Strings{"openURL: itms-apps://apps.example.invalid/developer/placeholder"}));
  Strings calls;
  for (const auto& c : h().serviceCalls().of("device"))
    calls.push_back(c.call + "(" + (c.args.empty() ? "" : c.args[0]) + ")");
  // Hiding the status bar is recorded as setStatusBar with "hidden", and asking whether it is
  // hidden leaves no entry.
  EXPECT_EQ(calls, (Strings{"setStatusBar(hidden)", "platformName(iPhone OS)",
                            "openURL(itms-apps://apps.example.invalid/developer/placeholder)"}));
}

TEST_F(ServicesTest, ScreenCaptureLandsInThePicturesFolderAsPng) {
  display::newRect(nullptr, 240, 160, 100, 100)->setFill({1, 0, 0, 1});
  auto first = device::captureScreen();
  // A second capture right after the first shows that the file number goes up and the first
  // picture isn't overwritten.
  auto second = device::captureScreen();
  EXPECT_EQ(first.file, h().documents() / "Pictures" / "Screenshot-0001.png");
  EXPECT_EQ(second.file, h().documents() / "Pictures" / "Screenshot-0002.png");
  std::ifstream in(first.file, std::ios::binary);
  char sig[8] = {};
  in.read(sig, 8);
  // A PNG file starts with one byte that isn't ASCII, followed by the letters PNG, so the check
  // skips the first byte. The zeroed buffer makes a missing or short file fail the comparison
  // cleanly.
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
  ASSERT_TRUE(first.image);
  // The picture is as wide as the stage, 480, and centred at 240, so it covers the screen it was
  // taken from.
  EXPECT_DOUBLE_EQ(first.image->width(), 480);
  EXPECT_DOUBLE_EQ(first.image->x(), 240);
  ASSERT_TRUE(first.image->image()) << "the capture is shown from the saved file";
  first.image->removeSelf();
  second.image->removeSelf();
  EXPECT_EQ(h().serviceCalls().count("device", "captureScreen"), 2u);
}

TEST(ServiceRecord, EachHarnessStartsWithAnEmptyRecordAndFreshState) {
  {
    platform::testing::Harness h;
    // Leaves two things behind on purpose, a changed provider and an open alert. Both live in the
    // services and not in the harness object, so they would outlast it unless they were reset.
    ads::setCurrentProvider("vungle");
    alerts::showAlert("t", "m");
    EXPECT_EQ(h.serviceCalls().calls().size(), 2u);
  }
  platform::testing::Harness h;
  EXPECT_TRUE(h.serviceCalls().calls().empty());
  EXPECT_EQ(ads::currentProvider(), "admob");
  EXPECT_TRUE(alerts::openAlerts().empty());
}
