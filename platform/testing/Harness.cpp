// The test harness: a headless runtime with a virtual clock, console capture and
// private resource/documents directories, cleaned up so tests do not leak into
// each other.
#include "quarrow_platform/testing/Harness.hpp"

#include <random>

#include "quarrow_platform/files/Files.hpp"

namespace platform::testing {

namespace fs = std::filesystem;

namespace {
// Sets up process-wide state for one test and puts it back afterwards. The constructor starts the
// capture, saves and switches the directories, resets the services and only then creates the
// runtime; the destructor undoes this with the runtime gone before the directories return. The
// input helpers drive that runtime, whose clock drag() advances itself.
fs::path freshTempDir() {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    fs::path p = fs::temp_directory_path() / ("tiltmaze-docs-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(p, ec)) return p;
  }
  return fs::temp_directory_path();
}
}  // namespace

Harness::Harness() : Harness(HarnessOptions{}) {}

Harness::Harness(HarnessOptions options) {
  // Comes first so that lines written while the settings load are captured too.
  capture_ = std::make_unique<console::Capture>();
  oldResources_ = files::resourceDirectory();
  oldDocuments_ = files::documentsDirectory();
  if (!options.resources.empty()) files::setResourceDirectory(options.resources);
  if (options.documents.empty()) {
    documents_ = freshTempDir();
    ownDocuments_ = true;
  } else {
    documents_ = options.documents;
  }
  files::setDocumentsDirectory(documents_);
  services::resetAll();  // settings read from this harness's resources
  // Overrides whatever the caller put in the options.
  options.runtime.window = false;
  runtime_ = std::make_unique<Runtime>(options.runtime);
}

Harness::~Harness() {
  runtime_->physics().stop();
  services::resetAll();  // pending reports cancelled while the runtime still exists
  runtime_->stage().clear();
  runtime_.reset();
  files::setResourceDirectory(oldResources_);
  files::setDocumentsDirectory(oldDocuments_);
  if (ownDocuments_) {
    // With an error_code a failed removal does not throw, which in a destructor would end the
    // program.
    std::error_code ec;
    fs::remove_all(documents_, ec);
  }
  capture_.reset();
}

void Harness::drag(Point from, Point to, int steps, double msPerStep) {
  if (steps < 1) steps = 1;
  runtime_->touch(TouchPhase::Began, from.x, from.y);
  for (int i = 1; i <= steps; ++i) {
    runtime_->advance(msPerStep);
    // With 4 steps from x = 0 to 100 the moves land on 25, 50, 75 and 100; the end follows at the
    // last move's clock time.
    double t = static_cast<double>(i) / steps;
    runtime_->touch(TouchPhase::Moved, from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
  }
  runtime_->touch(TouchPhase::Ended, to.x, to.y);
}

bool Harness::pressKey(std::string_view name) {
  bool handled = runtime_->key(name, KeyPhase::Down);
  // The release is sent even when the press was not handled, and its own result is ignored.
  runtime_->key(name, KeyPhase::Up);
  return handled;
}

bool Harness::consoleHas(std::string_view fragment) const {
  for (const auto& line : capture_->lines())
    if (line.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace platform::testing
