// Sound effects: loading and playing without an audio device is silent and
// succeeds; a missing or broken file gives exactly one console line; with SDL's
// dummy audio driver the mixer path opens, plays on a channel and closes.
#include "quarrow_platform/audio/Audio.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "quarrow_platform/testing/Harness.hpp"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// A short 8-bit mono PCM WAV file.
void writeWav(const fs::path& path, int samples) {
  auto le32 = [](std::ofstream& o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) o.put(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto le16 = [](std::ofstream& o, std::uint16_t v) {
    o.put(static_cast<char>(v & 0xff));
    o.put(static_cast<char>(v >> 8));
  };
  std::ofstream o(path, std::ios::binary);
  o.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36, so 800 samples give 836.
  le32(o, 36 + static_cast<std::uint32_t>(samples));
  o.write("WAVEfmt ", 8);
  le32(o, 16);
  le16(o, 1);  // PCM
  le16(o, 1);  // mono
  le32(o, 8000);
  // The byte rate equals the sample rate because a frame is one channel of one byte.
  le32(o, 8000);
  le16(o, 1);
  le16(o, 8);
  o.write("data", 4);
  le32(o, static_cast<std::uint32_t>(samples));
  // Unsigned 8-bit samples rest at 128, so 96 and 160 swing 32 to either side: a square wave that
  // repeats every 32 samples, 250 Hz at 8000 samples a second.
  for (int i = 0; i < samples; ++i) o.put(static_cast<char>(i % 32 < 16 ? 96 : 160));
}

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test's name keep runs in parallel out of each other's files.
    dir_ = fs::temp_directory_path() / ("tiltmaze-audio-" + std::to_string(::getpid()) + "-" + info->name());
    fs::create_directories(dir_);
    writeWav(dir_ / "yes.wav", 800);
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // test loads it.
    std::ofstream(dir_ / "broken.wav") << "RIFF but not a wave file";
    platform::testing::HarnessOptions o;
    o.resources = dir_;
    h_ = std::make_unique<platform::testing::Harness>(o);
    audio::useDevice(false);
  }
  void TearDown() override {
    // The harness goes before the directory it was given as its resources. The error code keeps a
    // failed deletion from throwing.
    h_.reset();
    audio::useDevice(false);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  platform::testing::Harness& h() { return *h_; }
  fs::path dir_;
  std::unique_ptr<platform::testing::Harness> h_;
};

}  // namespace

TEST_F(AudioTest, WithoutADeviceLoadingAndPlayingSucceedSilently) {
  auto sound = audio::loadSound("yes.wav");
  ASSERT_TRUE(sound);
  EXPECT_TRUE(sound->isSilent());
  EXPECT_FALSE(audio::hasDevice());
  // play answers in three ranges: 0 for a silent success, -1 when there is no sound, and 1 or more
  // when the mixer plays.
  EXPECT_EQ(audio::play(sound), 0);
  EXPECT_EQ(audio::play(sound), 0);
  audio::stopAll();
  EXPECT_TRUE(h().consoleLines().empty());
  auto plays = h().serviceCalls().of("sound", "play");
  ASSERT_EQ(plays.size(), 2u);
  // The recorded call holds the resolved path, although the sound was asked for by its bare name.
  EXPECT_EQ(plays[0].args[0], (dir_ / "yes.wav").string());
}

TEST_F(AudioTest, AMissingOrBrokenFileWritesExactlyOneLine) {
  struct Case {
    const char* file;
    const char* fragment;
  };
  for (const Case& c : {Case{"die.wav", "no such file"}, Case{"broken.wav", "broken.wav"}}) {
    h().clearConsole();
    auto sound = audio::loadSound(c.file);
    EXPECT_FALSE(sound) << c.file;
    EXPECT_EQ(audio::play(sound), -1);
    // Counted after play, so this also shows that playing an empty sound adds no line of its own.
    ASSERT_EQ(h().consoleLines().size(), 1u) << c.file;
    EXPECT_NE(h().consoleLines()[0].find(std::string("sound: cannot load '") + c.file + "'"), std::string::npos)
        << h().consoleLines()[0];
    EXPECT_NE(h().consoleLines()[0].find(c.fragment), std::string::npos) << h().consoleLines()[0];
  }
  EXPECT_EQ(h().serviceCalls().count("sound", "play"), 0u) << "no sound, nothing played";
}

TEST_F(AudioTest, TheMixerPlaysOnAChannelWhenADeviceOpens) {
  const char* before = std::getenv("SDL_AUDIODRIVER");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = before ? before : "";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  audio::useDevice(true);
  auto sound = audio::loadSound("yes.wav");
  // Put back before the first assertion or skip that can leave the test, but only after useDevice
  // and loadSound have both run under the dummy driver.
  if (before)
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  else
    unsetenv("SDL_AUDIODRIVER");
  ASSERT_TRUE(sound);
  if (!audio::hasDevice()) GTEST_SKIP() << "SDL has no dummy audio driver here";
  EXPECT_FALSE(sound->isSilent());
  EXPECT_GE(audio::play(sound), 1);
  auto broken = audio::loadSound("broken.wav");
  EXPECT_FALSE(broken);
  EXPECT_EQ(h().consoleLines().size(), 1u);

  audio::useDevice(false);  // closes the device; the loaded sound plays silently from now on
  EXPECT_FALSE(audio::hasDevice());
  // Silence is not fixed at load time: this same sound reported false while the device was open.
  EXPECT_TRUE(sound->isSilent());
  EXPECT_EQ(audio::play(sound), 0);
}
