// Fuzzes particle descriptions as the game reads them at a loss: the input is the
// JSON description; the emitter is made inside a resource folder of its own and
// updated frame by frame, then in one long jump, then drawn. Nothing may crash or
// hang, and the bounds must hold whatever the numbers say: no more particles
// alive than kMaxParticlesAlive, no more births in one update than
// kMaxBirthsPerUpdate, no texture from outside the resources.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/json/Json.hpp"
#include "quarrow_platform/particles/Emitter.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"

using namespace platform;
namespace fs = std::filesystem;

namespace {
Runtime& runtime() {
  static Runtime* made = [] {
    const fs::path dir = fs::temp_directory_path() / ("fuzz_particles_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    files::setResourceDirectory(dir);  // empty: every texture is missing or outside
    RuntimeOptions o;
    o.outputWidth = 64;
    o.outputHeight = 48;
    return new Runtime(o);
  }();
  return *made;
}

void check(const particles::Emitter& e, std::uint64_t emittedBefore) {
  if (e.particleCount() > static_cast<std::size_t>(particles::kMaxParticlesAlive)) std::abort();
  if (e.emittedCount() - emittedBefore > static_cast<std::uint64_t>(particles::kMaxBirthsPerUpdate)) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static console::Capture quiet;
  quiet.clear();
  Runtime& rt = runtime();
  Value description = json::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  Ref<particles::Emitter> e = particles::newEmitter(nullptr, description);
  if (!e) return 0;
  if (e->texture()) std::abort();  // nothing to load in an empty resource folder
  if (e->description().maxParticles > particles::kMaxParticlesAlive) std::abort();
  if (e->description().lifespan > 0 && e->description().lifespan < particles::kMinLifespan) std::abort();
  // Updates as frames make them, then one of an hour; the clock itself stays, so
  // no frame listener updates it in between.
  std::uint64_t emitted = e->emittedCount();
  const double start = rt.now();
  for (int frame = 1; frame <= 6; ++frame) {
    e->advanceTo(start + frame * 1000.0 / 60);
    check(*e, emitted);
    emitted = e->emittedCount();
  }
  e->advanceTo(start + 3.6e6);
  check(*e, emitted);
  rt.render();
  e->removeSelf();
  return 0;
}
