// tiltmaze: the game in a window, or headless on the virtual clock driven by a
// script or a number of frames. Console lines go to standard output, coloured
// only on a terminal; the program's own messages go to standard error.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "Quarrow/Quarrow.hpp"
#include "app.hpp"
#include "autoplay.hpp"
#include "config.hpp"
#include "game.hpp"
#include "identities.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/files/SmallFile.hpp"
#include "quarrow_platform/render/Renderer.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"
#include "quarrow_platform/scene/Scene.hpp"
#include "quarrow_platform/services/Record.hpp"
#include "quarrow_platform/services/Settings.hpp"
#include "script.hpp"

#ifndef TILTMAZE_VERSION
// Turns the command line into one run of the game. main checks the options and how they combine,
// sets up the console, folders and services, reads the script, and only then makes the runtime and
// starts the app. One of four paths follows: self-play, the window's loop, a script or a number of
// frames. Refused arguments or input end with status 2, a failed run or an unhandled exception
// with 1; a script supplies its own status.
#define TILTMAZE_VERSION "0.0"
#endif
#ifndef TILTMAZE_ASSETS_DIR
#define TILTMAZE_ASSETS_DIR "assets"
#endif

namespace {

// Console lines go to standard output, coloured only on a terminal without NO_COLOR.
void useConsole() {
  const char* noColor = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as not set, so only a value with at least one character turns colour
  // off.
  const bool colour = isatty(STDOUT_FILENO) && (noColor == nullptr || *noColor == '\0');
  // The sink outlives this function, so it holds its own copy of the colour choice. Each line is
  // flushed at once, so that it is seen promptly even when standard output is a pipe or a file.
  platform::console::setSink([colour](std::string_view line) {
    std::string text = colour ? std::string(line) : quarrow::withoutStyles(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  });
}

}  // namespace

// The handler at the end belongs to the function as a whole, so the locals, the runtime among
// them, are already destroyed when it prints its message.
int main(int argc, char** argv) try {
  const std::string levelCount = std::to_string(app::levels::kCount);
  CLI::App cli{"Tilt Maze: roll the ball through " + levelCount +
               " mazes by tilting the device (arrow keys or WASD on a desktop)"};
  cli.set_version_flag("--version", std::string("tiltmaze ") + TILTMAZE_VERSION);
  bool headless = false;
  std::string scriptFile, out;
  // -1 means that the option was not given. This keeps an explicit --frames 0 apart from no option
  // at all: 0 advances by nothing, while -1 later becomes one frame.
  int frames = -1;
  int width = app::config::kWindowWidth, height = app::config::kWindowHeight;
  std::string platformName, documents, resources = TILTMAZE_ASSETS_DIR;
  std::string adErrors, facebookLogin, sharePopup;
  bool openUrls = false;
  bool autoplay = false;
  std::string levelRange = "1-" + levelCount, report, gallery;
  cli.add_flag("--headless", headless, "Run on the virtual clock without a window");
  cli.add_option("--script", scriptFile,
                 "Headless: commands to run, one per line (wait, tap, touch, tilt, key, play, shot, quit)")
      ->check(CLI::ExistingFile);
  cli.add_option("--frames", frames, "Headless without a script: frames to run (60 a second)")
      ->check(CLI::Range(0, 100000000));
  cli.add_option("--out", out, "Headless without a script: write the last frame to this PNG");
  cli.add_option("--width", width, "Window or picture width in pixels")->check(CLI::Range(16, 8192));
  cli.add_option("--height", height, "Window or picture height in pixels")->check(CLI::Range(16, 8192));
  cli.add_option("--platform-name", platformName,
                 "The platform's name (\"iPhone OS\", \"Android\", ...); default: this system's");
  cli.add_option("--documents", documents, "Where scorefile.txt, analytics.jsonl and captures go");
  cli.add_option("--resources", resources, "The game's resource folder")->capture_default_str();
  cli.add_option("--ad-errors", adErrors, "Advert providers that fail: admob,iad,vungle,audiencenetwork");
  cli.add_option("--facebook-login", facebookLogin, "Facebook login outcome: ok or fail")
      ->check(CLI::IsMember({"ok", "fail"}));
  cli.add_option("--share-popup", sharePopup, "Whether the share popup can be shown: ok or fail")
      ->check(CLI::IsMember({"ok", "fail"}));
  cli.add_flag("--open-urls", openUrls, "Open store links in the desktop's browser");
  cli.add_flag("--autoplay", autoplay,
               "Let the game's own player play the levels (in the window at real time, or --headless)");
  cli.add_option("--levels", levelRange, "Autoplay: the levels to play, A-B or N")->capture_default_str();
  cli.add_option("--report", report, "Autoplay: write the results as JSON to this file");
  cli.add_option("--gallery", gallery, "Autoplay: write index.html with each level's picture and track to this folder");
  std::string player = "precise";
  int tries = 20;
  std::uint64_t seed = 1;
  cli.add_option("--player", player,
                 "Autoplay: precise (the game's own exact player), or also the person model with keys, tilt or both "
                 "(first tries on the virtual clock; needs --headless)")
      ->check(CLI::IsMember({"precise", "keys", "tilt", "both"}))
      ->capture_default_str();
  cli.add_option("--tries", tries, "Autoplay with a person model: first tries per level")
      ->check(CLI::Range(1, 10000))
      ->capture_default_str();
  cli.add_option("--seed", seed, "Autoplay with a person model: the seed of its reactions and aim")
      ->capture_default_str();
  cli.footer(
      "How to play: roll the blue ball to the green goal without falling into a pit.\n"
      "  Arrow keys or WASD tilt the board: a tap tilts it a little, holding a key tilts more and more\n"
      "  (full after 0.4 s); hold Shift for fine moves. Or hold the left mouse button anywhere and pull\n"
      "  the pointer the way the ball should roll: the farther, the steeper (a click stays a click).\n"
      "  The left button taps buttons; the home button leaves a level; c captures the screen.\n"
      "  Under 20 s is three stars, under 60 s two.");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version requests also arrive here as exceptions; exit prints their text and returns
    // 0. The library's various error codes are all folded into 2.
    int code = cli.exit(e);
    return code == 0 ? 0 : 2;
  }
  if (player != "precise" && !autoplay) {
    std::fprintf(stderr, "tiltmaze: --player needs --autoplay\n");
    return 2;
  }
  // The test is frames >= 0, so even --frames 0 is refused without --headless.
  if (!headless && (!scriptFile.empty() || frames >= 0 || !out.empty())) {
    std::fprintf(stderr, "tiltmaze: --script, --frames and --out need --headless\n");
    return 2;
  }

  int first = 1, last = app::levels::kCount;
  {
    int a = 0, b = 0;
    char dash = 0, rest = 0;
    // The count of items read tells the forms apart: "5" gives 1 and "3-7" gives 3. The fourth
    // item is there only to catch trailing text: "3-7x" gives 4 and is refused, as is "3-", which
    // gives 2.
    int n = std::sscanf(levelRange.c_str(), "%d%c%d%c", &a, &dash, &b, &rest);
    // A single number is a range of one level, so "5" plays from 5 to 5.
    if (n == 1) b = a;
    if (!((n == 1) || (n == 3 && dash == '-')) || a < 1 || b > app::levels::kCount || a > b) {
      std::fprintf(stderr, "tiltmaze: --levels takes A-B or N with 1 <= A <= B <= %d (got %s)\n", app::levels::kCount,
                   levelRange.c_str());
      return 2;
    }
    first = a;
    last = b;
  }
  useConsole();
  platform::files::setApplicationName("tiltmaze");
  namespace fs = std::filesystem;
  if (!fs::is_directory(resources)) {
    std::fprintf(stderr, "tiltmaze: the resource folder %s does not exist\n", resources.c_str());
    return 2;
  }
  // Made absolute, so that the folder stays the same one whatever the working directory becomes.
  platform::files::setResourceDirectory(fs::absolute(resources));
  if (!documents.empty()) platform::files::setDocumentsDirectory(fs::absolute(documents));
  platform::services::reloadSettings();
  // The services take their options as an argument list with the program name first. An option
  // whose text is empty is left out, so giving an empty value is the same as not giving the
  // option.
  std::vector<std::string> serviceArgs{"tiltmaze"};
  if (!platformName.empty()) serviceArgs.insert(serviceArgs.end(), {"--platform-name", platformName});
  if (!adErrors.empty()) serviceArgs.insert(serviceArgs.end(), {"--ad-errors", adErrors});
  if (!facebookLogin.empty()) serviceArgs.insert(serviceArgs.end(), {"--facebook-login", facebookLogin});
  if (!sharePopup.empty()) serviceArgs.insert(serviceArgs.end(), {"--share-popup", sharePopup});
  if (openUrls) serviceArgs.push_back("--open-urls");
  platform::services::applyCommandLine(serviceArgs);

  std::vector<app::script::Command> commands;
  if (!scriptFile.empty()) {
    // A pipe or a device named as the script would hold the start for ever.
    std::string why;
    std::optional<std::string> text = platform::files::readSmallFile(scriptFile, app::script::kMaxScriptBytes, &why);
    if (!text) {
      std::fprintf(stderr, "tiltmaze: cannot read %s: %s\n", scriptFile.c_str(), why.c_str());
      return 2;
    }
    app::script::ParseError error;
    commands = app::script::parse(*text, &error);
    // A line of 0 means that the script parsed. The whole script is parsed before the runtime is
    // made, so a mistake on its last line is reported before any window opens or any command runs.
    if (error.line) {
      std::fprintf(stderr, "tiltmaze: %s line %d: %s\n", scriptFile.c_str(), error.line, error.message.c_str());
      return 2;
    }
  }

  platform::RuntimeOptions options;
  options.window = !headless;
  options.outputWidth = width;
  options.outputHeight = height;
  options.title = "Tilt Maze";
  auto made = std::make_unique<platform::Runtime>(options);
  if (!headless && !made->renderer()) {
    // Nobody can watch: the game plays itself and shows what it found.
    std::fprintf(stderr, "tiltmaze: %s (run it with --headless); playing the levels by itself instead\n",
                 made->rendererError().c_str());
    // The first runtime is destroyed before the second is made, so that the two never exist
    // together.
    made.reset();
    headless = true;
    autoplay = true;
    // Only the default player is widened to both kinds of hands; a person model that was asked for
    // by name stays as chosen.
    if (player == "precise") player = "both";
    options.window = false;
    made = std::make_unique<platform::Runtime>(options);
  }
  // The reference is taken only now, because the fallback above may have replaced the runtime.
  platform::Runtime& runtime = *made;
  // This cannot join the earlier option checks: headless is final only after the fallback. With
  // --player keys and no usable window, the fallback has turned headless on and the run goes
  // ahead.
  if (player != "precise" && !headless) {
    std::fprintf(stderr, "tiltmaze: the person model plays on the virtual clock only; add --headless\n");
    return 2;
  }

  if (autoplay && documents.empty()) {
    // The player's own progress is never played against: a self-play run gets a
    // fresh documents folder of its own, and the gallery goes there unless asked for.
    std::string pattern = (fs::temp_directory_path() / "tiltmaze-selfplay-XXXXXX").string();
    // mkdtemp creates the folder and writes its real name over the six X characters in place, so
    // from here on pattern is the folder's path.
    if (!::mkdtemp(pattern.data())) {
      std::fprintf(stderr, "tiltmaze: could not make a folder for the self-play in %s\n",
                   fs::temp_directory_path().c_str());
      return 1;
    }
    // Set before the scenes are registered, so that none of them can have loaded progress from
    // another folder. When --documents is given, this whole block is skipped: that folder is used,
    // and a gallery is written only if asked for.
    platform::files::setDocumentsDirectory(pattern);
    std::fprintf(stderr, "tiltmaze: the self-play keeps its progress in %s, away from yours\n", pattern.c_str());
    if (gallery.empty()) gallery = (fs::path(pattern) / "gallery").string();
  }

  // The scenes are entered by name, so the names have to be registered before the app starts.
  app::registerScenes();
  app::start(runtime);

  int status = 0;
  if (autoplay) {
    app::autoplay::Options play;
    play.first = first;
    play.last = last;
    play.gallery = gallery;
    // The exact player runs whatever --player says, and its results go into the report and the
    // gallery beside those of the person model.
    std::vector<app::autoplay::LevelResult> results =
        headless ? app::autoplay::playHeadless(runtime, play) : app::autoplay::playInWindow(runtime, play);
    platform::console::writeLine(app::autoplay::summaryLine(results));
    std::vector<std::pair<app::autoplay::Hands, std::vector<app::autoplay::PersonLevelResult>>> people;
    if (player != "precise") {
      std::vector<app::autoplay::Hands> hands;
      if (player == "keys" || player == "both") hands.push_back(app::autoplay::Hands::Keys);
      if (player == "tilt" || player == "both") hands.push_back(app::autoplay::Hands::Tilt);
      // Keys come before tilt when both play, and each kind of hands gets the same levels, number
      // of tries and seed.
      for (app::autoplay::Hands h : hands) {
        app::autoplay::PersonOptions person;
        person.hands = h;
        person.first = first;
        person.last = last;
        person.tries = tries;
        person.seed = seed;
        person.gallery = gallery;
        people.emplace_back(h, app::autoplay::playAsPerson(runtime, person));
        for (const auto& r : people.back().second) platform::console::writeLine(app::autoplay::personLine(h, r));
      }
    }
    // A report that cannot be written sets the status but does not stop the run, so the gallery is
    // still attempted.
    if (!report.empty() && !platform::files::writeTextAtomic(report, app::autoplay::reportJson(results, people))) {
      std::fprintf(stderr, "tiltmaze: could not write %s\n", report.c_str());
      status = 1;
    }
    if (!gallery.empty()) {
      if (app::autoplay::writeGallery(gallery, results, people)) {
        std::string where = (fs::absolute(gallery) / "index.html").string();
        platform::console::writeLine("gallery: " + where);
        std::fprintf(stderr, "tiltmaze: the gallery is %s\n", where.c_str());
      } else {
        std::fprintf(stderr, "tiltmaze: could not write the gallery in %s\n", gallery.c_str());
        status = 1;
      }
    }
    // Only the exact player's results count towards the status: 24 levels won out of 25 give 1.
    // The person model's tries are reported but never make the run fail.
    int won = 0;
    for (const auto& r : results) won += r.won;
    if (status == 0 && won < static_cast<int>(results.size())) status = 1;
  } else if (!headless) {
    runtime.run();
  } else if (!scriptFile.empty()) {
    // The self-player is handed over as a function for the script to use, and the script's result
    // becomes the exit status.
    status = app::script::run(runtime, commands, app::autoplay::playCurrentAttempt);
  } else {
    // The frame count is turned into time on the virtual clock: 120 frames advance it by 120 times
    // frameMs. Without --frames, one frame is run.
    runtime.advance((frames < 0 ? 1 : frames) * runtime.frameMs());
    if (!out.empty()) {
      // The picture is drawn here, after the clock has stopped, so it shows the state after the
      // last frame. Having no renderer is reported in the same way as a file that cannot be
      // written.
      runtime.render();
      if (!runtime.renderer() || !runtime.renderer()->savePng(out)) {
        std::fprintf(stderr, "tiltmaze: could not write %s\n", out.c_str());
        status = 1;
      }
    }
  }
  // The scenes go while the runtime is still alive, because a level scene cancels its timers
  // through it as it is destroyed; the runtime itself goes when main returns.
  platform::scene::removeAll();
  app::reset();
  return status;
} catch (const std::exception& e) {  // a fault nobody handled: said, and never a crash
  std::fprintf(stderr, "tiltmaze: %s\n", e.what());
  return 1;
}
