// Sound effects: SDL2_mixer when an audio device opens, and a silent stand-in
// that still checks each file when none does. Leans on files and the console.
#include "quarrow_platform/audio/Audio.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/services/Record.hpp"

namespace platform::audio {

namespace {

struct Device {
  bool allowed = true;
  bool tried = false;
  bool open = false;
  // Chunks made while the device was open; freed before it closes, since the
  // mixer's buffers belong to it.
  std::vector<Sound*> live;
};
Device& device() {
  static Device d;
  return d;
}

// Whether any sound output can exist: a sound card, a sound server, or a driver
// the user chose. Without one SDL's ALSA attempt only fills standard error.
bool mayHaveAudio() {
#if defined(__EMSCRIPTEN__)
  return true;  // a browser always has Web Audio (started after the player's first tap)
#endif
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  if (set("SDL_AUDIODRIVER") || set("PULSE_SERVER") || set("PIPEWIRE_REMOTE")) return true;
  std::error_code ec;
  if (std::filesystem::exists("/dev/snd", ec)) return true;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::filesystem::path dir(runtime);
    if (std::filesystem::exists(dir / "pulse" / "native", ec) || std::filesystem::exists(dir / "pipewire-0", ec))
      return true;
  }
  return false;
}

void openDevice() {
  Device& d = device();
  if (d.tried || !d.allowed) return;
  d.tried = true;
  if (!mayHaveAudio()) return;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  Mix_AllocateChannels(16);
  d.open = true;
}

bool isWav(std::string_view path) {
  if (path.size() < 4) return false;
  std::string ext(path.substr(path.size() - 4));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".wav";
}

void fail(std::string_view path, std::string_view why) {
  console::writeLine("sound: cannot load '" + std::string(path) + "': " + std::string(why));
}

}  // namespace

Sound::~Sound() {
  if (chunk_) {
    Mix_FreeChunk(chunk_);
    std::erase(device().live, this);
  }
}

SoundHandle loadSound(std::string_view path) {
  services::record().add("sound", "load", {std::string(path)});
  auto found = files::lookup(path);
  if (!found) {
    fail(path, "no such file");
    return nullptr;
  }
  openDevice();
  std::string file = found->string();
  SoundHandle sound(new Sound());
  sound->path_ = file;
  if (device().open) {
    sound->chunk_ = Mix_LoadWAV(file.c_str());
    if (!sound->chunk_) {
      fail(path, Mix_GetError());
      return nullptr;
    }
    device().live.push_back(sound.get());
    return sound;
  }
  // No device: decode what SDL can decode without one, so that a broken file
  // shows up on a server as it would on a phone.
  if (isWav(file)) {
    SDL_AudioSpec format;
    Uint8* buf = nullptr;
    Uint32 len = 0;
    if (!SDL_LoadWAV(file.c_str(), &format, &buf, &len)) {
      fail(path, SDL_GetError());
      return nullptr;
    }
    SDL_FreeWAV(buf);
  }
  return sound;
}

int play(const SoundHandle& sound, int loops) {
  if (!sound) return -1;
  services::record().add("sound", "play", {sound->path_});
  if (!sound->chunk_ || !device().open) return 0;
  int channel = Mix_PlayChannel(-1, sound->chunk_, loops);
  return channel < 0 ? 0 : channel + 1;  // no free channel: dropped, as a phone drops it
}

void stopAll() {
  if (device().open) Mix_HaltChannel(-1);
}

bool hasDevice() { return device().open; }

void useDevice(bool enabled) {
  Device& d = device();
  d.allowed = enabled;
  if (enabled) {
    d.tried = false;
    return;
  }
  if (!d.open) return;
  Mix_HaltChannel(-1);
  for (Sound* s : d.live) {
    Mix_FreeChunk(s->chunk_);
    s->chunk_ = nullptr;
  }
  d.live.clear();
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  d.open = false;
}

}  // namespace platform::audio
