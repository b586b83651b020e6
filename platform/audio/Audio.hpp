// Sound effects on SDL2_mixer: load a sound file once, play it any number of
// times. The audio device is opened on the first load; where there is none (CI,
// a server) loading and playing still succeed, silently. A file that is missing
// or cannot be decoded writes one console line and gives no sound; playing no
// sound does nothing and writes nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct Mix_Chunk;

namespace platform::audio {

class Sound {
 public:
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;
  const std::string& path() const { return path_; }    // as found
  bool isSilent() const { return chunk_ == nullptr; }  // loaded without a device

 private:
  friend std::shared_ptr<Sound> loadSound(std::string_view path);
  friend int play(const std::shared_ptr<Sound>& sound, int loops);
  friend void useDevice(bool enabled);
  Sound() = default;
  std::string path_;
  Mix_Chunk* chunk_ = nullptr;
};

using SoundHandle = std::shared_ptr<Sound>;

// Loads a sound (WAV; whatever else SDL2_mixer decodes when a device is open).
// A relative path is looked up in the resource directory. Null, with the console
// line "sound: cannot load '<path>': <why>", when the file is missing or does not
// decode. Record: ("sound", "load", {path}).
SoundHandle loadSound(std::string_view path);

// Plays a loaded sound on a free channel, `loops` extra times (-1: without end).
// Returns the channel (from 1), 0 when it plays silently (no device), -1 for no
// sound. Record: ("sound", "play", {path}) for a sound.
int play(const SoundHandle& sound, int loops = 0);

// Stops every channel.
void stopAll();

// Whether a device is open. Opening is tried once (at the first load) unless
// useDevice(false) was called; useDevice(false) also closes an open device, after
// which sounds already loaded play silently.
bool hasDevice();
void useDevice(bool enabled);

}  // namespace platform::audio
