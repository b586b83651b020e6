// The level table and the registration of its 25 scenes, one template each.
#include "levels.hpp"

#include <array>
#include <cassert>

#include "level.hpp"
#include "quarrow_platform/scene/Scene.hpp"

namespace app::levels {

namespace {
// Keeps one fixed row of data per level and turns the rows into scenes. registerScenes gives each
// row's number, in decimal, a factory under that scene name, and a LevelScene built by number
// comes back through at() for its row. Lookup goes by position, so the rows must stay in number
// order without a gap.
constexpr platform::Point kTopRight{439, 31};
constexpr platform::Point kLeft{49, 150};

// The length is fixed by kCount: a surplus row does not compile, but a missing one would be filled
// with number 0 and a null map file.
const std::array<Level, kCount> kTable{{
    {1, "frog1.json", kTopRight, kLeft, IadApp::B},      {2, "frog6.json", kTopRight, {49, 100}, IadApp::B},
    {3, "frog8.json", kTopRight, kLeft, IadApp::B},      {4, "frog3.json", {150, 190}, kLeft, IadApp::B},
    {5, "frog5.json", {280, 80}, kLeft, IadApp::B},      {6, "frog9.json", {439, 300}, {49, 50}, IadApp::B},
    {7, "frog2.json", kTopRight, {439, 300}, IadApp::B}, {8, "frog7.json", kTopRight, kLeft, IadApp::B},
    {9, "frog4.json", kTopRight, {49, 300}, IadApp::A},  {10, "frog10.json", {100, 190}, {49, 50}, IadApp::B},
    {11, "frog11.json", kTopRight, kLeft, IadApp::B},    {12, "frog12.json", kTopRight, kLeft, IadApp::B},
    {13, "frog13.json", kTopRight, kLeft, IadApp::B},    {14, "frog14.json", kTopRight, kLeft, IadApp::B},
    {15, "frog15.json", kTopRight, kLeft, IadApp::B},    {16, "frog16.json", kTopRight, kLeft, IadApp::B},
    {17, "frog17.json", kTopRight, kLeft, IadApp::B},    {18, "frog18.json", kTopRight, kLeft, IadApp::B},
    {19, "frog19.json", kTopRight, kLeft, IadApp::B},    {20, "frog20.json", kTopRight, kLeft, IadApp::B},
    {21, "frog21.json", kTopRight, kLeft, IadApp::B},    {22, "frog22.json", kTopRight, kLeft, IadApp::B},
    {23, "frog23.json", kTopRight, kLeft, IadApp::B},    {24, "frog24.json", kTopRight, kLeft, IadApp::B},
    {25, "frog25.json", kTopRight, kLeft, IadApp::B},
}};
}  // namespace

const Level* find(int number) {
  if (number < 1 || number > kCount) return nullptr;
  // Level 25 is at index 24; 0 and 26 have already been answered with null.
  return &kTable[static_cast<std::size_t>(number - 1)];
}

const Level& at(int number) {
  const Level* level = find(number);
  assert(level);
  return *level;
}

void registerScenes() {
  for (const Level& level : kTable) {
    int n = level.number;
    // The factory holds its own copy of n, since it is called after this loop has ended.
    platform::scene::registerScene(sceneName(n),
                                   [n] { return std::unique_ptr<platform::scene::Scene>(new LevelScene(n)); });
  }
}

}  // namespace app::levels
