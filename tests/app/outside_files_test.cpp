// The game's outside files (the progress file, the analytics log, the particle
// description) replaced by what a hostile or careless hand may put there: pipes,
// devices, oversized files and numbers no designer writes; and what escapes a
// scene. Each case must leave the game running, with its console line.
#include <fcntl.h>
#include <sys/stat.h>

#include <stdexcept>

#include "game_fixture.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/particles/Emitter.hpp"

namespace gametest {
namespace {

// A file in place of an outside file, made by `make` at `path`.
struct Replacement {
  const char* name;
  // Each maker expects the path to be free, so the tests remove what stands there before calling
  // it.
  std::function<void(const fs::path&)> make;
  const char* why;  // what the refusal says; "" when the file is read
};

// ASSERT_EQ leaves only this function, so after a failed mkfifo the test is marked as failed but
// its caller goes on.
void fifo(const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }
// The device gives zero bytes without end, so code that read until the end of the file would never
// come back.
void devZero(const fs::path& p) { fs::create_symlink("/dev/zero", p); }
void directory(const fs::path& p) { fs::create_directory(p); }
// One byte is written and the size then set to 2^30, or 1073741824 bytes; where the file system
// knows sparse files this takes hardly any disk space. The 7 at the start differs from the 25 the
// test expects.
void sparseGigabyte(const fs::path& p) {
  std::ofstream(p, std::ios::binary) << "7";
  fs::resize_file(p, std::uintmax_t{1} << 30);
}

class OutsideFilesTest : public GameTest {
 protected:
  void TearDown() override {
    // The path is empty unless the test called ownResources. The error code keeps a failed removal
    // from throwing out of the tear-down.
    if (!resources_.empty()) {
      std::error_code ec;
      fs::remove_all(resources_, ec);
    }
  }
  // The game's resources copied, so that one of them can be replaced.
  fs::path ownResources() {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // directories.
    resources_ = fs::temp_directory_path() / ("tiltmaze-outside-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(resources_);
    fs::create_directories(resources_);
    // Copies the regular files of the top directory only; subdirectories are not entered.
    for (const auto& entry : fs::directory_iterator(ASSETS_DIR))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), resources_ / entry.path().filename());
    // Has to come before startGame in a test, so that the game reads the copies, replaced ones
    // included.
    platform::files::setResourceDirectory(resources_);
    return resources_;
  }
  // The pointers belong to the level's view, so they may be used only as long as that view keeps
  // its children.
  std::vector<particles::Emitter*> emitters() {
    std::vector<particles::Emitter*> out;
    for (const auto& child : level()->view()->children())
      if (auto* e = dynamic_cast<particles::Emitter*>(child.get())) out.push_back(e);
    return out;
  }
  fs::path resources_;
};

TEST_F(OutsideFilesTest, AProgressFileThatIsNoPlainSmallFileCountsAsNoProgress) {
  const Replacement cases[] = {
      {"FIFO", fifo, ""},
      {"link to /dev/zero", devZero, ""},
      {"directory", directory, ""},
      {"sparse gigabyte", sparseGigabyte, ""},
  };
  for (const Replacement& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all also clears the directory an earlier case left, and takes away a symbolic link
    // itself, never the device it points to.
    fs::remove_all(scoreFile());
    c.make(scoreFile());
    startGame();
    EXPECT_EQ(app::mydata::store().levelscore, 25);
    EXPECT_EQ(consoleCount("Could not read scores from \tscorefile.txt\t."), 1u);
    EXPECT_EQ(current(), app::scenes::kLevelSelect);
  }
}

TEST_F(OutsideFilesTest, AFifoHeldOpenInPlaceOfTheProgressFileIsNotRead) {
  ASSERT_EQ(::mkfifo(scoreFile().c_str(), 0600), 0);
  // Opened for both reading and writing, the pipe has a writer and a reader at once, so the game's
  // own open would not have to wait for the other end. O_NONBLOCK keeps the read below from
  // hanging.
  const int held = ::open(scoreFile().c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::write(held, "3", 1), 1);
  startGame();
  EXPECT_EQ(app::mydata::store().levelscore, 25);
  EXPECT_TRUE(consoleHas("Could not read scores from \tscorefile.txt\t."));
  char left = 0;
  // The byte written above is still in the pipe, so the game took nothing out of it; otherwise
  // this would return -1.
  EXPECT_EQ(::read(held, &left, 1), 1);
  ::close(held);
}

TEST_F(OutsideFilesTest, AnAnalyticsLogThatIsNoPlainFileIsNotWrittenAndTheGameGoesOn) {
  const fs::path log = h().documents() / "analytics.jsonl";
  for (auto make : {fifo, devZero, directory}) {
    fs::remove_all(log);
    make(log);
    startGame();  // a FIFO without a reader held the first event for ever
    EXPECT_EQ(current(), app::scenes::kLevelSelect);
    EXPECT_TRUE(consoleHas("analytics: cannot write " + log.string()));
    // Play has to go on too, and not just the start, while the log cannot be written.
    enterLevel(1);
    EXPECT_EQ(current(), "1");
  }
  // With a reader there the open succeeds; still nothing goes into the pipe.
  fs::remove_all(log);
  fifo(log);
  const int held = ::open(log.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  startGame();
  char byte = 0;
  // The test itself holds the writing end, so an empty pipe gives -1 with EAGAIN and not the 0 of
  // an end of file. A 1 here would mean that the game had written an event.
  EXPECT_EQ(::read(held, &byte, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  ::close(held);
}

TEST_F(OutsideFilesTest, AParticleDescriptionThatCannotBeReadLeavesTheLossWithoutAPuff) {
  const fs::path resources = ownResources();
  // The last case writes 2 << 20, or 2097152, spaces: a regular file, refused for its size alone,
  // as it is twice the 1048576 bytes allowed.
  const Replacement cases[] = {
      {"FIFO", fifo, "is not a regular file (a pipe)"},
      {"link to /dev/zero", devZero, "is not a regular file (a character device)"},
      {"two megabytes", [](const fs::path& p) { std::ofstream(p) << std::string(2 << 20, ' '); },
       "holds more than 1048576 bytes"},
  };
  for (const Replacement& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away one entry and not a tree, which is enough because no case here makes a directory.
    fs::remove(resources / "particle_texture.json");
    c.make(resources / "particle_texture.json");
    startGame();
    enterLevel(1);
    loseNow();
    EXPECT_TRUE(emitters().empty());
    EXPECT_EQ(consoleCount(std::string("particle_texture.json\tcannot be read\t") + c.why), 1u);
    // The missing puff must not hold up the rest of the loss: the panel still comes after its
    // second and a tap on it starts a new attempt.
    advance(1000);
    tap(kPanel);  // the lose panel: a new attempt
    EXPECT_EQ(level()->attempt(), app::LevelScene::Attempt::Playing);
  }
}

TEST_F(OutsideFilesTest, AParticleDescriptionIsHeldToItsBounds) {
  const fs::path resources = ownResources();
  // The first three cases each break one bound: the number of particles is cut to the maximum, the
  // lifespan raised to the minimum, the texture left out. The last breaks none and so has a null
  // line.
  struct Case {
    const char* json;
    const char* line;  // the console line's start
    int maxParticles;
    double lifespan;
    bool textured;
  } cases[] = {
      {R"({"maxParticles": 1e8, "particleLifespan": 1})", "newEmitter: 'maxParticles' 100000000",
       particles::kMaxParticlesAlive, 1, false},
      {R"({"maxParticles": 40, "particleLifespan": 1e-300})", "newEmitter: 'particleLifespan' 1e-300", 40,
       particles::kMinLifespan, false},
      {R"({"maxParticles": 40, "particleLifespan": 0.45, "textureFileName": "/etc/passwd"})",
       "newEmitter: the texture \"/etc/passwd\" lies outside the resources", 40, 0.45, false},
      {R"({"maxParticles": 40, "particleLifespan": 0.45, "textureFileName": "particle_texture.png"})", nullptr, 40,
       0.45, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Opening the stream empties the file, so nothing of the case before remains; the temporary
    // closes it before the game starts.
    std::ofstream(resources / "particle_texture.json") << c.json;
    startGame();
    enterLevel(1);
    loseNow();
    std::vector<particles::Emitter*> made = emitters();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->description().maxParticles, c.maxParticles);
    EXPECT_DOUBLE_EQ(made[0]->description().lifespan, c.lifespan);
    EXPECT_EQ(made[0]->texture() != nullptr, c.textured);
    std::size_t lines = 0;
    // Adds 1 for each line that begins with the prefix. The total must be exactly one or none, so
    // a second complaint about the same description fails too.
    for (const std::string& line : h().consoleLines()) lines += line.rfind("newEmitter: ", 0) == 0;
    EXPECT_EQ(lines, c.line ? 1u : 0u);
    if (c.line) {
      EXPECT_TRUE(consoleHas(c.line));
    }
    advance(1000);
    EXPECT_LE(made[0]->particleCount(), static_cast<std::size_t>(particles::kMaxParticlesAlive));
    tap(kDone);
    advance(kEntryMs);
    EXPECT_EQ(current(), app::scenes::kLevelSelect);
  }
}

// A scene that fails where the test says.
class FailingScene : public platform::scene::Scene {
 public:
  // The three places where a scene can throw: in its constructor, while its view is being built,
  // and from a timer 100 ms after it was built without an error.
  enum class Where { Module, Create, Timer };
  explicit FailingScene(Where where) : where_(where) {
    if (where_ == Where::Module) throw std::runtime_error("module load failed");
  }
  void create(Group& view) override {
    // Put up before the throw, so a failing create leaves something half-built in the view.
    display::newRect(&view, 240, 160, 100, 100);
    if (where_ == Where::Create) throw std::runtime_error("create failed");
    Runtime::current()->performWithDelay(100, [](const TimerEvent&) { throw std::bad_alloc(); });
  }

 private:
  Where where_;
};

TEST_F(OutsideFilesTest, WhatEscapesASceneWritesOneLineAndGoesBackToTheLevelSelect) {
  struct Case {
    FailingScene::Where where;
    const char* line;
  } cases[] = {
      {FailingScene::Where::Module, "Scene error\t3\tmodule load failed\tback to the level select"},
      {FailingScene::Where::Create, "Scene error\t3\tcreate failed\tback to the level select"},
      {FailingScene::Where::Timer, "Scene error\t3\tstd::bad_alloc\tback to the level select"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    startGame();
    // Takes the place of level 3's own scene. The value is copied into the lambda, which is run
    // later, when the level is entered.
    platform::scene::registerScene("3", [where = c.where] { return std::make_unique<FailingScene>(where); });
    tap(levelButton(3));
    advance(2 * kEntryMs);  // the timer's case fails 100 ms into the level, then cross-fades back
    EXPECT_EQ(consoleCount(c.line), 1u);
    EXPECT_EQ(current(), app::scenes::kLevelSelect);
    EXPECT_FALSE(platform::scene::isLive("3")) << "a scene that failed is not left behind";
    // One event from the start of the game and one from the return.
    EXPECT_EQ(countEvent("app啟動"), 2u) << "the level select built afresh";
    // The game goes on as before.
    EXPECT_NE(enterLevel(1), nullptr);
    EXPECT_EQ(current(), "1");
  }
}

TEST_F(OutsideFilesTest, WhatEscapesALevelStopsItsWorldAndItsTimers) {
  startGame();
  app::LevelScene* l = enterLevel(2);
  ASSERT_NE(l, nullptr);
  // Thrown from a timer set while level 2 is the current scene, which is why the expected line
  // names 2. It fires at 50 ms, within the 60 ms below.
  h().runtime().performWithDelay(50, [](const TimerEvent&) { throw std::logic_error("from the level"); });
  advance(60);
  EXPECT_EQ(consoleCount("Scene error\t2\tfrom the level\tback to the level select"), 1u);
  advance(kEntryMs);
  EXPECT_EQ(current(), app::scenes::kLevelSelect);
  EXPECT_FALSE(h().physics().isRunning());
  EXPECT_FALSE(platform::scene::isLive("2"));
  // Long enough for several steps of a level's one-second counter, had it been left running. An
  // error from it would be the last line on the console.
  advance(5000);
  EXPECT_EQ(h().consoleLines().back().find("Scene error"), std::string::npos) << "nothing of the level runs on";
}

TEST_F(OutsideFilesTest, ALevelSelectThatFailsWritesItsLineAndNoMore) {
  platform::scene::reset();
  app::reset();
  app::registerScenes();
  // The order matters: the real scenes are registered first, then the level select is replaced,
  // and only then is the game started, since the start enters it.
  platform::scene::registerScene(app::scenes::kLevelSelect, [] {
    return std::unique_ptr<platform::scene::Scene>(std::make_unique<FailingScene>(FailingScene::Where::Create));
  });
  app::start(h().runtime());  // threw out of the start before
  advance(1000);
  // The usual way out of a failed scene is the level select, which would fail here again and
  // again; exactly one line shows that it is not tried a second time.
  EXPECT_EQ(consoleCount("Scene error\tlevelselect\tcreate failed"), 1u);
  EXPECT_FALSE(platform::scene::isLive(app::scenes::kLevelSelect));
}

}  // namespace
}  // namespace gametest
