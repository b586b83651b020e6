// Renderer and fonts: headless frames of small display trees checked at known
// pixels, text measuring and font lookup, PNG output, and a window on SDL's
// dummy video driver. Test images are drawn here with SDL and saved as PNG.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/files/Files.hpp"
#include "quarrow_platform/render/Renderer.hpp"

namespace fs = std::filesystem;
using namespace platform;

namespace {

const Color kBlack{0, 0, 0, 1};
const Color kRed{1, 0, 0, 1};
const Color kGreen{0, 1, 0, 1};
const Color kBlue{0, 0, 1, 1};
const Color kWhite{1, 1, 1, 1};

::testing::AssertionResult colorNear(const Color& got, const Color& want, double tolerance = 0.02) {
  bool ok = std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
            std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance;
  auto show = [](const Color& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
           std::to_string(c.a) + ")";
  };
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << show(got) << ", want " << show(want);
}

// A scratch folder per test process, removed at the end.
struct ScratchDir {
  fs::path path = fs::temp_directory_path() / ("tiltmaze-render-" + std::to_string(::getpid()));
  ScratchDir() { fs::create_directories(path); }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};
const fs::path& scratch() {
  static ScratchDir dir;
  return dir.path;
}

// Writes a `w` x `h` PNG whose pixel colours come from `paint`; the name must be
// new to the process (the image loader caches by path).
fs::path writePng(const std::string& name, int w, int h, const std::function<Color(int x, int y)>& paint) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Color c = paint(x, y);
      auto* p = static_cast<Uint8*>(s->pixels) + y * s->pitch + 4 * x;
      p[0] = static_cast<Uint8>(std::lround(c.r * 255));
      p[1] = static_cast<Uint8>(std::lround(c.g * 255));
      p[2] = static_cast<Uint8>(std::lround(c.b * 255));
      p[3] = static_cast<Uint8>(std::lround(c.a * 255));
    }
  fs::path path = scratch() / (name + ".png");
  EXPECT_EQ(IMG_SavePNG(s, path.string().c_str()), 0) << IMG_GetError();
  SDL_FreeSurface(s);
  return path;
}

// 40 x 20: blue on the right half; on the left, green above red.
const fs::path& quartersPng() {
  static fs::path p = writePng("quarters", 40, 20, [](int x, int y) {
    return x >= 20 ? kBlue : y < 10 ? kGreen : kRed;
  });
  return p;
}

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Stage& s = stage();
    s.setContentSize(480, 320);
    s.setPosition(0, 0);
    s.setScale(1, 1);
    s.setRotation(0);
    s.setAlpha(1);
    s.setVisible(true);
  }
  void TearDown() override { stage().clear(); }
  static Stage& stage() { return Stage::current(); }

  static std::unique_ptr<Renderer> draw(int w = 480, int h = 320) {
    auto r = Renderer::headless(w, h);
    r->render(stage());
    return r;
  }
};

// ---- shapes and the tree ---------------------------------------------------

struct Probe {
  int x, y;
  Color want;
};

struct FrameCase {
  const char* name;
  std::function<void(Group&)> build;
  std::vector<Probe> probes;
  int outW = 480, outH = 320;
};

// A five-pointed star around (0, 0): points at radius 100 (the first straight
// up), inner corners at radius 40.
std::vector<Point> star() {
  std::vector<Point> v;
  for (int i = 0; i < 10; ++i) {
    double r = i % 2 == 0 ? 100 : 40;
    double a = (-90 + 36 * i) * M_PI / 180;
    v.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return v;
}

// Where a point of the star (relative to its centre) lands when the polygon is
// placed at (240, 160): the polygon is centred on its bounding box.
Point starPixel(double dx, double dy) {
  double yMin = 1e9, yMax = -1e9;
  for (Point p : star()) {
    yMin = std::min(yMin, p.y);
    yMax = std::max(yMax, p.y);
  }
  return {240 + dx, 160 + dy - (yMin + yMax) / 2};
}

Probe starProbe(double radius, double degrees, Color want) {
  double a = degrees * M_PI / 180;
  Point p = starPixel(radius * std::cos(a), radius * std::sin(a));
  return {static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)), want};
}

Ref<Rect> redRect(Group& g, double x, double y, double w, double h) {
  auto r = display::newRect(&g, x, y, w, h);
  r->setFill(kRed);
  return r;
}

const std::vector<FrameCase>& frameCases() {
  static const std::vector<FrameCase> cases = {
      {"rect",
       [](Group& g) { redRect(g, 120, 70, 40, 40); },
       {{120, 70, kRed}, {100, 50, kRed}, {139, 89, kRed}, {99, 70, kBlack}, {140, 70, kBlack}, {120, 90, kBlack}}},
      // Content 480 x 320 stretched to 960 x 320: x doubles, y stays.
      {"stretched to another aspect ratio",
       [](Group& g) { redRect(g, 120, 70, 40, 40); },
       {{200, 70, kRed}, {279, 70, kRed}, {199, 70, kBlack}, {280, 70, kBlack}, {240, 50, kRed}, {240, 49, kBlack}},
       960,
       320},
      {"top-left anchor",
       [](Group& g) {
         auto r = redRect(g, 100, 100, 40, 40);
         r->setAnchor(0, 0);
       },
       {{101, 101, kRed}, {138, 138, kRed}, {98, 98, kBlack}, {141, 120, kBlack}}},
      {"later children on top",
       [](Group& g) {
         redRect(g, 100, 100, 40, 40);
         display::newRect(&g, 120, 100, 40, 40)->setFill(kBlue);
       },
       {{90, 100, kRed}, {110, 100, kBlue}, {130, 100, kBlue}}},
      {"group placement moves and scales children",
       [](Group& g) {
         auto inner = display::newGroup(&g);
         inner->setPosition(200, 100);
         inner->setScale(2, 1);
         redRect(*inner, 10, 0, 10, 10);  // content x 210..230, y 95..105
       },
       {{211, 100, kRed}, {228, 100, kRed}, {208, 100, kBlack}, {232, 100, kBlack}, {220, 93, kBlack}}},
      {"rounded corners",
       [](Group& g) { display::newRoundedRect(&g, 240, 160, 100, 60, 20)->setFill(kGreen); },
       // Box 190..290 x 130..190: the very corner stays empty, the edges' middles are filled.
       {{191, 131, kBlack}, {288, 188, kBlack}, {191, 160, kGreen}, {240, 131, kGreen}, {200, 140, kGreen}}},
      {"circle",
       [](Group& g) { display::newCircle(&g, 240, 160, 30)->setFill(kBlue); },
       {{240, 160, kBlue}, {267, 160, kBlue}, {240, 133, kBlue}, {263, 183, kBlack}, {216, 136, kBlack}}},
      {"concave star",
       [](Group& g) {
         auto p = display::newPolygon(&g, 240, 160, star());
         p->setFill(kWhite);
       },
       // Inside the top point and the lower-left one, the centre, and the notches
       // between points (a convex fill would cover those).
       {starProbe(75, -90, kWhite), starProbe(75, 126, kWhite), starProbe(0, 0, kWhite), starProbe(70, -54, kBlack),
        starProbe(70, 18, kBlack), starProbe(70, 162, kBlack)}},
      {"outline without fill",
       [](Group& g) {
         auto r = display::newRect(&g, 240, 160, 100, 60);
         r->setNoFill();
         r->setStrokeWidth(4);
         r->setStroke(kGreen);
       },
       // Edges at x 190 and 290, y 130 and 190; the stroke is centred on them.
       {{190, 160, kGreen},
        {289, 160, kGreen},
        {240, 130, kGreen},
        {240, 189, kGreen},
        {240, 160, kBlack},
        {185, 160, kBlack},
        {240, 135, kBlack}}},
      {"fill and outline",
       [](Group& g) {
         auto r = redRect(g, 240, 160, 100, 60);
         r->setStrokeWidth(6);
         r->setStroke(kBlue);
       },
       {{240, 160, kRed}, {191, 160, kBlue}, {240, 189, kBlue}, {190, 130, kBlue}, {195, 160, kRed}}},
      {"polyline",
       [](Group& g) {
         auto l = display::newLine(&g, {{50, 300}, {430, 300}, {430, 200}});
         l->setStroke(kBlue);
         l->setStrokeWidth(4);
       },
       {{240, 300, kBlue},
        {240, 298, kBlue},
        {430, 250, kBlue},
        {240, 304, kBlack},
        {240, 250, kBlack},
        {40, 300, kBlack}}},
      {"alpha multiplies down the tree",
       [](Group& g) {
         auto inner = display::newGroup(&g);
         inner->setAlpha(0.5);
         auto r = display::newRect(inner.get(), 240, 160, 40, 40);
         r->setFill({1, 1, 1, 0.5});
       },
       {{240, 160, {0.25, 0.25, 0.25, 1}}}},
      {"invisible objects and groups are skipped",
       [](Group& g) {
         redRect(g, 100, 100, 40, 40)->setVisible(false);
         auto hidden = display::newGroup(&g);
         hidden->setVisible(false);
         redRect(*hidden, 300, 100, 40, 40);
         auto shown = display::newGroup(&g);
         redRect(*shown, 200, 200, 20, 20);
       },
       {{100, 100, kBlack}, {300, 100, kBlack}, {200, 200, kRed}}},
      {"transparent group hides its children",
       [](Group& g) {
         auto inner = display::newGroup(&g);
         inner->setAlpha(0);
         redRect(*inner, 100, 100, 40, 40);
       },
       {{100, 100, kBlack}}},
  };
  return cases;
}

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class RenderFrame : public RenderTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(RenderFrame, PixelsMatch) {
  const FrameCase& c = GetParam();
  c.build(stage());
  auto r = draw(c.outW, c.outH);
  ASSERT_EQ(r->outputWidth(), c.outW);
  ASSERT_EQ(r->outputHeight(), c.outH);
  for (const Probe& p : c.probes) EXPECT_TRUE(colorNear(r->pixel(p.x, p.y), p.want)) << "at " << p.x << ", " << p.y;
}

INSTANTIATE_TEST_SUITE_P(, RenderFrame, ::testing::ValuesIn(frameCases()),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST_F(RenderTest, BackgroundAndRepeatedFrames) {
  auto r = Renderer::headless(480, 320);
  r->setBackground({0, 0, 1, 1});
  auto rect = redRect(stage(), 240, 160, 40, 40);
  r->render(stage());
  EXPECT_TRUE(colorNear(r->pixel(10, 10), kBlue));
  EXPECT_TRUE(colorNear(r->pixel(240, 160), kRed));
  // The next frame starts from the background again.
  rect->setPosition(100, 100);
  r->render(stage());
  EXPECT_TRUE(colorNear(r->pixel(240, 160), kBlue));
  EXPECT_TRUE(colorNear(r->pixel(100, 100), kRed));
  // Outside the frame.
  EXPECT_TRUE(colorNear(r->pixel(-1, 0), {0, 0, 0, 0}));
  EXPECT_TRUE(colorNear(r->pixel(480, 0), {0, 0, 0, 0}));
  std::vector<std::uint8_t> px = r->readPixels();
  ASSERT_EQ(px.size(), 480u * 320u * 4u);
  const std::uint8_t* at = &px[(100 * 480 + 100) * 4];
  EXPECT_EQ(at[0], 255);
  EXPECT_EQ(at[1], 0);
  EXPECT_EQ(at[2], 0);
  EXPECT_EQ(at[3], 255);
}

// ---- images ------------------------------------------------------------------

struct ImageCase {
  const char* name;
  std::function<void(Image&)> place;  // the image is 80 x 40 at (240, 160)
  std::vector<Probe> probes;
};

const std::vector<ImageCase>& imageCases() {
  // The box spans 200..280 x 140..180; green is its top-left quarter.
  static const std::vector<ImageCase> cases = {
      {"upright",
       [](Image&) {},
       {{220, 150, kGreen},
        {220, 170, kRed},
        {260, 150, kBlue},
        {260, 170, kBlue},
        {240, 135, kBlack},
        {195, 160, kBlack}}},
      // Clockwise by 90 degrees: the left half ends up on top, green to the right.
      {"rotated",
       [](Image& i) { i.setRotation(90); },
       {{250, 140, kGreen},
        {230, 140, kRed},
        {240, 180, kBlue},
        {240, 195, kBlue},
        {215, 160, kBlack},
        {265, 160, kBlack}}},
      // Points of the image's own axes at (-25, 8), (-25, -10), (25, 0), rotated by 30 degrees.
      {"rotated by 30 degrees",
       [](Image& i) { i.setRotation(30); },
       {{214, 154, kRed}, {223, 138, kGreen}, {261, 172, kBlue}, {275, 140, kBlack}}},
      {"mirrored", [](Image& i) { i.setScale(-1, 1); }, {{260, 150, kGreen}, {260, 170, kRed}, {220, 160, kBlue}}},
      {"upside down and mirrored",
       [](Image& i) { i.setScale(-1, -1); },
       {{260, 170, kGreen}, {260, 150, kRed}, {220, 160, kBlue}}},
      {"upside down", [](Image& i) { i.setScale(1, -1); }, {{220, 170, kGreen}, {220, 150, kRed}, {260, 160, kBlue}}},
      {"tinted",
       [](Image& i) {
         i.setTint({0, 1, 1, 1});
       },
       {{220, 150, kGreen}, {220, 170, kBlack}, {260, 160, kBlue}}},
      {"half transparent", [](Image& i) { i.setAlpha(0.5); }, {{220, 170, {0.5, 0, 0, 1}}, {260, 160, {0, 0, 0.5, 1}}}},
      {"rotated and half transparent",
       [](Image& i) {
         i.setRotation(90);
         i.setAlpha(0.5);
       },
       {{230, 140, {0.5, 0, 0, 1}}, {240, 180, {0, 0, 0.5, 1}}}},
      {"rotated and tinted",
       [](Image& i) {
         i.setRotation(90);
         i.setTint({0, 1, 1, 1});
       },
       {{250, 140, kGreen}, {230, 140, kBlack}, {240, 180, kBlue}}},
  };
  return cases;
}

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class RenderImage : public RenderTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(RenderImage, PixelsMatch) {
  auto img = display::newImageRect(&stage(), quartersPng().string(), 80, 40);
  ASSERT_TRUE(img);
  ASSERT_TRUE(img->image());
  img->setPosition(240, 160);
  GetParam().place(*img);
  auto r = draw();
  for (const Probe& p : GetParam().probes)
    EXPECT_TRUE(colorNear(r->pixel(p.x, p.y), p.want, 0.03)) << "at " << p.x << ", " << p.y;
}

INSTANTIATE_TEST_SUITE_P(, RenderImage, ::testing::ValuesIn(imageCases()),
                         [](const ::testing::TestParamInfo<ImageCase>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// A sheet of two 20 x 20 frames (green over red, and blue): cut images and sprites show only
// their own frame.
TEST_F(RenderTest, SheetFramesAndSprites) {
  auto sheet = ImageSheet::fromGrid(quartersPng().string(), 20, 20);
  ASSERT_TRUE(sheet);
  ASSERT_EQ(sheet->frameCount(), 2);
  auto second = display::newImageRect(&stage(), sheet, 2, 40, 40);
  second->setPosition(100, 100);
  auto sprite = display::newSprite(&stage(), sheet, makeTable({{"name", "all"}, {"start", 1}, {"count", 2}}));
  ASSERT_TRUE(sprite);
  sprite->setPosition(300, 100);
  sprite->setScale(2, 2);  // 40 x 40 on screen
  auto r = draw();
  EXPECT_TRUE(colorNear(r->pixel(85, 85), kBlue));
  EXPECT_TRUE(colorNear(r->pixel(115, 115), kBlue));
  EXPECT_TRUE(colorNear(r->pixel(285, 85), kGreen));
  EXPECT_TRUE(colorNear(r->pixel(315, 115), kRed));
  sprite->setFrame(2);
  r->render(stage());
  EXPECT_TRUE(colorNear(r->pixel(285, 85), kBlue));
  EXPECT_TRUE(colorNear(r->pixel(315, 115), kBlue));
}

// A frame turned by a quarter, alone and mirrored (as a tile's diagonal flip is
// drawn), lands pixel for pixel: every texel where the turn puts it, none taken from
// its neighbour. The 4 x 1 frame is red, green, blue, white from left to right.
TEST_F(RenderTest, QuarterTurnedFramesLandPixelForPixel) {
  const fs::path strip = writePng("strip", 4, 1, [](int x, int) {
    const Color colours[] = {kRed, kGreen, kBlue, kWhite};
    return colours[x];
  });
  auto sheet = ImageSheet::fromGrid(strip.string(), 4, 1);
  ASSERT_TRUE(sheet);
  struct Case {
    const char* what;
    double rotation, xScale, yScale;
    Color top, bottom;  // the texels that land at the top and at the bottom of the column
  };
  const Case cases[] = {
      {"a quarter clockwise", 90, 1, 1, kRed, kWhite},
      {"a quarter anticlockwise", -90, 1, 1, kWhite, kRed},
      {"turned and mirrored", 90, -1, 1, kWhite, kRed},
      {"mirrored across", 90, 1, -1, kRed, kWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stage().clear();
    auto frame = display::newImageRect(&stage(), sheet, 1, 4, 1);
    frame->setPosition(101.5, 100);
    frame->setRotation(c.rotation);
    frame->setScale(c.xScale, c.yScale);
    auto r = draw();
    // Turned, the strip is one pixel wide and four high: column 101, rows 98 to 101.
    EXPECT_TRUE(colorNear(r->pixel(101, 98), c.top));
    EXPECT_TRUE(colorNear(r->pixel(101, 101), c.bottom));
    const Color second = r->pixel(101, 99);
    EXPECT_TRUE(colorNear(second, c.top == kRed ? kGreen : kBlue));
    EXPECT_TRUE(colorNear(r->pixel(100, 99), kBlack));
    EXPECT_TRUE(colorNear(r->pixel(102, 99), kBlack));
  }
}

// ---- filtering ----------------------------------------------------------------

// 2 x 2: red at the top left and bottom right, blue at the other two.
const fs::path& checkerPng() {
  static fs::path p = writePng("checker", 2, 2, [](int x, int y) { return (x + y) % 2 == 0 ? kRed : kBlue; });
  return p;
}

struct FilterCase {
  const char* name;
  std::function<Ref<DisplayObject>(Group&)> make;  // the checker, 16 x 16 on screen
  bool smooth;
};

// The checker drawn eight times its size. Whole pictures are scaled smoothly, so
// between the texel centres the red and the blue blend; frames cut from a sheet
// (tiles) and sprite frames stay pure blocks. All cases share one frame and one
// image: each keeps its own filter.
TEST_F(RenderTest, WholeImagesScaleSmoothlyAndSheetFramesStaySharp) {
  auto sheet = ImageSheet::fromGrid(checkerPng().string(), 2, 2);
  ASSERT_TRUE(sheet);
  const std::vector<FilterCase> cases = {
      {"whole image", [](Group& g) { return display::newImageRect(&g, checkerPng().string(), 16, 16); }, true},
      {"sheet frame", [&](Group& g) { return display::newImageRect(&g, sheet, 1, 16, 16); }, false},
      {"sprite frame",
       [&](Group& g) {
         auto sp = display::newSprite(&g, sheet, makeTable({{"name", "one"}, {"start", 1}, {"count", 1}}));
         sp->setScale(8, 8);
         return sp;
       },
       false},
      {"whole image set to Nearest",
       [](Group& g) {
         auto img = display::newImageRect(&g, checkerPng().string(), 16, 16);
         img->setFilter(Image::Filter::Nearest);
         return img;
       },
       false},
      {"sheet frame set to Linear",
       [&](Group& g) {
         auto img = display::newImageRect(&g, sheet, 1, 16, 16);
         img->setFilter(Image::Filter::Linear);
         return img;
       },
       true},
  };
  std::vector<Ref<DisplayObject>> objects;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    objects.push_back(cases[i].make(stage()));
    ASSERT_TRUE(objects.back()) << cases[i].name;
    objects.back()->setPosition(40 + 40 * static_cast<double>(i), 160);
  }
  auto r = draw();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    int x0 = 32 + 40 * static_cast<int>(i), y0 = 152;  // the box's top-left pixel
    // Near the box's corners, outside the texel centres, the colours are pure either way.
    EXPECT_TRUE(colorNear(r->pixel(x0 + 1, y0 + 1), kRed, 0.05));
    EXPECT_TRUE(colorNear(r->pixel(x0 + 14, y0 + 1), kBlue, 0.05));
    EXPECT_TRUE(colorNear(r->pixel(x0 + 1, y0 + 14), kBlue, 0.05));
    EXPECT_TRUE(colorNear(r->pixel(x0 + 14, y0 + 14), kRed, 0.05));
    int blended = 0;
    for (int y = y0; y < y0 + 16; ++y)
      for (int x = x0; x < x0 + 16; ++x) {
        Color c = r->pixel(x, y);
        if (!colorNear(c, kRed, 0.05) && !colorNear(c, kBlue, 0.05)) ++blended;
      }
    if (cases[i].smooth) {
      // Across the texel border the colour runs from red to blue through purple.
      Color mid = r->pixel(x0 + 8, y0 + 4);
      EXPECT_GT(mid.r, 0.2);
      EXPECT_GT(mid.b, 0.2);
      EXPECT_GT(blended, 16 * 4);
    } else {
      EXPECT_EQ(blended, 0);
    }
  }
}

TEST_F(RenderTest, MissingImagePlaceholder) {
  console::Capture capture;
  auto img = display::newImageRect(&stage(), (scratch() / "no-such-image.png").string(), 60, 60);
  ASSERT_TRUE(img);
  EXPECT_FALSE(img->image());
  img->setPosition(240, 160);
  auto r = draw();
  bool named = false;
  for (const auto& line : capture.lines()) named = named || line.find("no-such-image.png") != std::string::npos;
  EXPECT_TRUE(named) << capture.text();
  // Grey box 210..270 with a dark cross through its corners.
  EXPECT_TRUE(colorNear(r->pixel(265, 160), {0.5, 0.5, 0.5, 1}));
  EXPECT_TRUE(colorNear(r->pixel(240, 145), {0.5, 0.5, 0.5, 1}));
  EXPECT_TRUE(colorNear(r->pixel(240, 160), {0.2, 0.2, 0.2, 1}));
  EXPECT_TRUE(colorNear(r->pixel(220, 140), {0.2, 0.2, 0.2, 1}));  // on the diagonals
  EXPECT_TRUE(colorNear(r->pixel(260, 140), {0.2, 0.2, 0.2, 1}));
  EXPECT_TRUE(colorNear(r->pixel(205, 160), kBlack));
}

// ---- text ----------------------------------------------------------------------

struct Box {
  int x0, y0, x1, y1;
};

// The object's box on an output `sx` and `sy` times the content size.
Box pixelBox(const DisplayObject& o, double sx = 1, double sy = 1) {
  Bounds b = o.contentBounds();
  return {static_cast<int>(std::floor(b.xMin * sx)), static_cast<int>(std::floor(b.yMin * sy)),
          static_cast<int>(std::ceil(b.xMax * sx)), static_cast<int>(std::ceil(b.yMax * sy))};
}

// Pixels that are not the black background: how many are inside `box`, how
// many outside, and whether all of them are shades of `color`.
struct Ink {
  int inside = 0, outside = 0, otherHue = 0;
};

Ink inkOf(const Renderer& r, Box box, Color color) {
  Ink ink;
  for (int y = 0; y < r.outputHeight(); ++y)
    for (int x = 0; x < r.outputWidth(); ++x) {
      Color c = r.pixel(x, y);
      double level = std::max({c.r, c.g, c.b});
      if (level < 0.1) continue;
      bool in = x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1;
      (in ? ink.inside : ink.outside)++;
      // Blended over black, the glyph edges are the colour times their coverage.
      if (std::abs(c.r - color.r * level) > 0.05 || std::abs(c.g - color.g * level) > 0.05 ||
          std::abs(c.b - color.b * level) > 0.05)
        ++ink.otherHue;
    }
  return ink;
}

TEST_F(RenderTest, TextInItsColourInsideItsBox) {
  auto t = display::newText(&stage(), "Hello", 240, 160, kSystemFont, 24);
  ASSERT_TRUE(t);
  t->setColor(kRed);
  // The content size, doubled, and stretched in x only.
  for (auto [w, h] : {std::pair{480, 320}, std::pair{960, 640}, std::pair{960, 320}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    t->setColor(kRed);
    auto r = draw(w, h);
    Box box = pixelBox(*t, w / 480.0, h / 320.0);
    Ink ink = inkOf(*r, box, kRed);
    EXPECT_GT(ink.inside, 50 * (w / 480) * (h / 320));
    EXPECT_EQ(ink.outside, 0);
    EXPECT_EQ(ink.otherHue, 0);

    // A new colour shows without the text changing.
    t->setColor(kGreen);
    r->render(stage());
    ink = inkOf(*r, box, kGreen);
    EXPECT_GT(ink.inside, 50);
    EXPECT_EQ(ink.otherHue, 0);
  }
}

TEST_F(RenderTest, TextFollowsChangesLikeAFreshRenderer) {
  auto t = display::newText(&stage(), "MMMM", 240, 160, kSystemFont, 30);
  t->setColor(kWhite);
  auto warm = draw();
  auto warmFirst = warm->readPixels();
  // The renderer that drew "MMMM" must not draw its old glyphs again.
  t->setText("- i -");
  warm->render(stage());
  auto fresh = draw();
  EXPECT_NE(warm->readPixels(), warmFirst);
  EXPECT_EQ(warm->readPixels(), fresh->readPixels());
  t->setFont(std::string(kSystemFontBold), 40);
  warm->render(stage());
  EXPECT_EQ(warm->readPixels(), draw()->readPixels());
  // Gone from the tree: gone from the frame.
  t->removeSelf();
  warm->render(stage());
  Ink ink = inkOf(*warm, {0, 0, 480, 320}, kWhite);
  EXPECT_EQ(ink.inside, 0);
}

TEST_F(RenderTest, EmptyTextDrawsNothing) {
  auto t = display::newText(&stage(), "", 240, 160, kSystemFont, 24);
  auto r = draw();
  EXPECT_EQ(inkOf(*r, {0, 0, 480, 320}, kWhite).inside, 0);
}

// ---- fonts -------------------------------------------------------------------

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

TEST(RenderFonts, ResolvesNamesToFiles) {
  struct Case {
    std::string name, file;
  } cases[] = {
      {std::string(kSystemFont), kDejaVu + "DejaVuSans.ttf"},
      {std::string(kSystemFontBold), kDejaVu + "DejaVuSans-Bold.ttf"},
      {kDejaVu + "DejaVuSansMono.ttf", kDejaVu + "DejaVuSansMono.ttf"},
      {kDejaVu + "DejaVuSerif", kDejaVu + "DejaVuSerif.ttf"},  // ".ttf" added
      {"DejaVuSerif-Bold", kDejaVu + "DejaVuSerif-Bold.ttf"},  // by stem in the system folders
      {"DejaVuSansMono.ttf", kDejaVu + "DejaVuSansMono.ttf"},
  };
  console::Capture capture;
  for (const Case& c : cases) EXPECT_EQ(fonts::resolve(c.name), c.file) << c.name;
  EXPECT_TRUE(capture.lines().empty()) << capture.text();
}

// Names games use for fonts this system has no file of: Helvetica is DejaVu Sans
// without a fallback line; Marker Felt is Comic Neue Bold, which the set-up
// installs, and opens and measures as a font of its own.
TEST(RenderFonts, MapsFontNamesGamesAskFor) {
  const std::string marker = "/usr/share/fonts/opentype/comic-neue/ComicNeue-Bold.otf";
  console::Capture capture;
  EXPECT_EQ(fonts::resolve("Helvetica"), kDejaVu + "DejaVuSans.ttf");
  EXPECT_EQ(fonts::resolve("Helvetica-Bold"), kDejaVu + "DejaVuSans-Bold.ttf");
  if (!fs::is_regular_file(marker)) {
    // Without the package: the usual fallback, with its one line.
    EXPECT_EQ(fonts::resolve("Marker Felt"), kDejaVu + "DejaVuSans.ttf");
    ASSERT_EQ(capture.lines().size(), 1u) << capture.text();
    EXPECT_NE(capture.lines()[0].find("Marker Felt"), std::string::npos);
    return;
  }
  EXPECT_EQ(fonts::resolve("Marker Felt"), marker);
  EXPECT_EQ(fonts::resolve("MarkerFelt-Wide"), marker);
  fonts::TextSize sound = fonts::measure("Marker Felt", 32, "SOUND");
  EXPECT_GT(sound.width, 32);
  EXPECT_NE(sound.width, fonts::measure(kSystemFont, 32, "SOUND").width);
  EXPECT_TRUE(capture.lines().empty()) << capture.text();
}

TEST(RenderFonts, ResolvesInTheResourceDirectory) {
  fs::path old = files::resourceDirectory();
  fs::path dir = scratch() / "resources";
  fs::create_directories(dir / "fonts");
  fs::copy_file(kDejaVu + "DejaVuSansMono.ttf", dir / "fonts" / "Mine.ttf", fs::copy_options::overwrite_existing);
  files::setResourceDirectory(dir);
  EXPECT_EQ(fonts::resolve("fonts/Mine"), (dir / "fonts" / "Mine.ttf").string());
  EXPECT_EQ(fonts::resolve("fonts/Mine.ttf"), (dir / "fonts" / "Mine.ttf").string());
  files::setResourceDirectory(old);
}

TEST(RenderFonts, UnknownNamesFallBackWithOneLineEach) {
  static int round = 0;  // fresh names when the tests are repeated in one process
  std::string a = "NoSuchFontAnywhere" + std::to_string(round), b = "NorThisOne" + std::to_string(round);
  ++round;
  console::Capture capture;
  EXPECT_EQ(fonts::resolve(a), kDejaVu + "DejaVuSans.ttf");
  EXPECT_EQ(fonts::resolve(a), kDejaVu + "DejaVuSans.ttf");
  fonts::measure(a, 20, "x");
  EXPECT_EQ(fonts::resolve(b), kDejaVu + "DejaVuSans.ttf");
  ASSERT_EQ(capture.lines().size(), 2u) << capture.text();
  EXPECT_NE(capture.lines()[0].find(a), std::string::npos);
  EXPECT_NE(capture.lines()[1].find(b), std::string::npos);
  // Measured like the fallback font.
  EXPECT_EQ(fonts::measure(a, 20, "Hello").width, fonts::measure(kSystemFont, 20, "Hello").width);
}

TEST(RenderFonts, MeasuresInPixels) {
  fonts::TextSize hello = fonts::measure(kSystemFont, 24, "Hello");
  EXPECT_GT(hello.width, 24);
  EXPECT_GE(hello.height, 24);
  EXPECT_LE(hello.height, 36);
  fonts::TextSize twice = fonts::measure(kSystemFont, 24, "HelloHello");
  EXPECT_NEAR(twice.width, 2 * hello.width, 2);
  EXPECT_EQ(twice.height, hello.height);
  fonts::TextSize big = fonts::measure(kSystemFont, 48, "Hello");
  EXPECT_NEAR(big.width, 2 * hello.width, 4);
  EXPECT_GT(fonts::measure(kSystemFontBold, 24, "Hello").width, hello.width);
  fonts::TextSize none = fonts::measure(kSystemFont, 24, "");
  EXPECT_EQ(none.width, 0);
  EXPECT_EQ(none.height, hello.height);
  // A file that is not a font measures with the fallback.
  static int round = 0;  // a new file when the tests are repeated: its failure is reported once
  fs::path bogus = scratch() / ("bogus" + std::to_string(round++) + ".ttf");
  { std::ofstream(bogus) << "not a font"; }
  console::Capture capture;
  EXPECT_EQ(fonts::measure(bogus.string(), 24, "Hello").width, hello.width);
  EXPECT_FALSE(capture.lines().empty());
}

// ---- PNG output ----------------------------------------------------------------

TEST_F(RenderTest, SavePngReadsBackTheSamePixels) {
  redRect(stage(), 120, 70, 40, 40);
  display::newCircle(&stage(), 300, 200, 30)->setFill({0.2, 0.6, 0.4, 1});
  auto r = draw();
  fs::path out = scratch() / "frame.png";
  ASSERT_TRUE(r->savePng(out));
  SDL_Surface* loaded = IMG_Load(out.string().c_str());
  ASSERT_NE(loaded, nullptr) << IMG_GetError();
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(rgba->w, 480);
  EXPECT_EQ(rgba->h, 320);
  std::vector<std::uint8_t> frame = r->readPixels();
  bool same = true;
  for (int y = 0; y < rgba->h && same; ++y)
    same = std::memcmp(static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch, &frame[y * 480 * 4],
                       480 * 4) == 0;
  EXPECT_TRUE(same);
  const auto* p = static_cast<const std::uint8_t*>(rgba->pixels) + 70 * rgba->pitch + 120 * 4;
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1], 0);
  SDL_FreeSurface(rgba);
}

// Bands of rows that each of the PNG row filters suits best: noise (none), a slope
// along the row (the pixel before), columns (the row above), each pixel the mean of
// those two (their average), a slope both ways (the Paeth guess). Every row must read
// back as drawn whichever filter it took, and every filter must be taken.
TEST_F(RenderTest, SavePngRowsReadBackWhicheverFilterTheyTake) {
  std::vector<std::array<std::uint8_t, 3>> means(480 * 64);
  std::uint32_t seed = 99;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>(seed >> 24);
  };
  std::vector<int> columns(480), rowShift(320);
  for (int& c : columns) c = noise();
  for (int& r : rowShift) r = noise();
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 480; ++x)
      for (int c = 0; c < 3; ++c) {
        // Noise along the first row and column, means of their neighbours inside.
        means[y * 480 + x][c] = static_cast<std::uint8_t>(
            x > 0 && y > 0 ? (means[y * 480 + x - 1][c] + means[(y - 1) * 480 + x][c]) / 2 : noise());
      }
  const fs::path picture = writePng("filters", 480, 320, [&](int x, int y) {
    const int band = y / 64, row = y % 64;
    int v[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
      if (band == 0) v[c] = noise();
      if (band == 1) v[c] = (rowShift[y] + 3 * x + 40 * c) & 255;
      if (band == 2) v[c] = (columns[x] + 50 * c) & 255;
      if (band == 3) v[c] = means[row * 480 + x][c];
      if (band == 4) v[c] = (x / 2 + row + 60 * c) & 255;
    }
    return Color{v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, 1};
  });
  auto img = display::newImageRect(&stage(), picture.string(), 480, 320);
  ASSERT_TRUE(img && img->image());
  img->setPosition(240, 160);
  auto r = draw();
  const fs::path out = scratch() / "filters-out.png";
  ASSERT_TRUE(r->savePng(out));

  SDL_Surface* loaded = IMG_Load(out.string().c_str());
  ASSERT_NE(loaded, nullptr) << IMG_GetError();
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  ASSERT_NE(rgba, nullptr);
  const std::vector<std::uint8_t> frame = r->readPixels();
  int differentRows = 0;
  for (int y = 0; y < rgba->h; ++y)
    differentRows += std::memcmp(static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch,
                                 &frame[static_cast<std::size_t>(y) * 480 * 4], 480 * 4) != 0;
  SDL_FreeSurface(rgba);
  EXPECT_EQ(differentRows, 0);

  // The filter byte that starts each row of the inflated picture data.
  std::ifstream in(out, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string packed;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::size_t length = (std::size_t{static_cast<unsigned char>(file[at])} << 24) |
                               (std::size_t{static_cast<unsigned char>(file[at + 1])} << 16) |
                               (std::size_t{static_cast<unsigned char>(file[at + 2])} << 8) |
                               static_cast<unsigned char>(file[at + 3]);
    if (file.compare(at + 4, 4, "IDAT") == 0) packed += file.substr(at + 8, length);
    at += length + 12;
  }
  std::string rows(320 * (480 * 4 + 1), '\0');
  uLongf size = static_cast<uLongf>(rows.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                       static_cast<uLong>(packed.size())),
            Z_OK);
  ASSERT_EQ(size, rows.size());
  std::array<int, 5> taken{};
  for (int y = 0; y < 320; ++y) {
    const auto filter = static_cast<unsigned char>(rows[static_cast<std::size_t>(y) * (480 * 4 + 1)]);
    ASSERT_LT(filter, 5);
    ++taken[filter];
  }
  for (int filter = 0; filter < 5; ++filter) EXPECT_GT(taken[static_cast<std::size_t>(filter)], 0) << filter;
}

// A frame drawn over nothing is written with straight alpha, as PNG holds it:
// half-opaque red stays red at half opacity, two such layers over each other too.
TEST_F(RenderTest, SavePngWritesSeeThroughPixelsWithStraightAlpha) {
  display::newRect(&stage(), 100, 100, 40, 40)->setFill({1, 0, 0, 128.0 / 255});
  display::newRect(&stage(), 300, 100, 40, 40)->setFill({0, 1, 0, 0.5});
  display::newRect(&stage(), 300, 100, 40, 40)->setFill({0, 1, 0, 0.5});
  auto r = Renderer::headless(480, 320);
  r->setBackground({0, 0, 0, 0});
  r->render(stage());
  fs::path out = scratch() / "straight.png";
  ASSERT_TRUE(r->savePng(out));
  SDL_Surface* loaded = IMG_Load(out.string().c_str());
  ASSERT_NE(loaded, nullptr) << IMG_GetError();
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  ASSERT_NE(rgba, nullptr);
  auto at = [&](int x, int y) {
    const auto* p = static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch + x * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // SDL's blend of the shape's picture rounds its opacity down by a level at most.
  const std::array<int, 4> half = at(100, 100);
  EXPECT_NEAR(half[0], 255, 1);
  EXPECT_EQ(half[1], 0);
  EXPECT_NEAR(half[3], 128, 1);
  const std::array<int, 4> twice = at(300, 100);
  EXPECT_NEAR(twice[1], 255, 1);
  EXPECT_NEAR(twice[3], 191, 1);
  EXPECT_EQ(at(10, 10), (std::array<int, 4>{0, 0, 0, 0}));
  SDL_FreeSurface(rgba);
}

// With exact blending, half-transparent images copied unscaled over an opaque one
// blend as a division by 255 does and leave it opaque to a level (SDL's fast blend
// for images laid out as the frame is loses about a level at each layer).
TEST_F(RenderTest, ExactBlendingKeepsOpaqueUnderSeeThroughLayersOpaque) {
  const fs::path red = writePng("exact_red", 8, 8, [](int, int) { return kRed; });
  const fs::path green = writePng("exact_green", 8, 8, [](int, int) { return Color{0, 1, 0, 128.0 / 255}; });
  display::newImageRect(&stage(), red.string(), 8, 8)->setPosition(100, 100);
  for (int i = 0; i < 3; ++i) display::newImageRect(&stage(), green.string(), 8, 8)->setPosition(100, 100);
  auto r = Renderer::headless(480, 320);
  r->setBackground({0, 0, 0, 0});
  r->setExactBlending(true);
  r->render(stage());
  const double kept = std::pow(127.0 / 255, 3);  // of the red under three layers
  const Color got = r->pixel(100, 100);
  EXPECT_GE(got.a, 253.5 / 255);
  EXPECT_TRUE(colorNear(got, {kept, 1 - kept, 0, 1}, 1.5 / 255));
  EXPECT_EQ(r->pixel(90, 90).a, 0.0);
}

TEST_F(RenderTest, SavePngToAnUnwritablePathFails) {
  auto r = draw();
  fs::path out = scratch() / "missing-folder" / "deeper" / "frame.png";
  console::Capture capture;
  EXPECT_FALSE(r->savePng(out));
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_NE(capture.lines()[0].find(out.string()), std::string::npos) << capture.text();
  EXPECT_FALSE(fs::exists(out));
}

// A picture that cannot be written whole (a file size limit stands in for a full
// disk; a pipe for a device) is a failure with one console line, and the file
// that was there stays as it was.
TEST_F(RenderTest, SavePngThatCannotWriteEverythingKeepsTheOldFile) {
  auto r = draw();
  const fs::path dir = scratch() / "keeps-the-old-file";
  fs::create_directories(dir);
  const fs::path out = dir / "frame.png";
  const fs::path pipe = dir / "pipe.png";
  ASSERT_TRUE(platform::files::writeTextAtomic(out, "old picture"));
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &saved), 0);
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit limit = previous;
  limit.rlim_cur = 64;
  console::Capture capture;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const bool cut = r->savePng(out);
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::sigaction(SIGXFSZ, &saved, nullptr);
  EXPECT_FALSE(cut);
  EXPECT_EQ(platform::files::readText(out), "old picture");
  EXPECT_FALSE(r->savePng(pipe));
  EXPECT_TRUE(fs::is_fifo(pipe));
  ASSERT_EQ(capture.lines().size(), 2u) << capture.text();
  EXPECT_NE(capture.lines()[0].find(out.string()), std::string::npos);
  EXPECT_NE(capture.lines()[1].find(pipe.string()), std::string::npos);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"frame.png", "pipe.png"})) << "no temporary is left";
  // And a write that can go through replaces it with a picture.
  ASSERT_TRUE(r->savePng(out));
  EXPECT_EQ(platform::files::readText(out)->substr(1, 3), "PNG");
}

// ---- custom objects ------------------------------------------------------------

class Marker : public DisplayObject {
 public:
  ObjectKind kind() const override { return ObjectKind::Custom; }
};

TEST_F(RenderTest, CustomObjectsThroughHooks) {
  auto group = display::newGroup(&stage());
  group->setPosition(100, 50);
  group->setAlpha(0.5);
  Ref<Marker> marker(new Marker);
  group->insert(marker);
  marker->setPosition(20, 10);
  std::vector<std::pair<Point, double>> calls;
  ListenerId id = Renderer::addCustomDraw([&](Renderer& r, const DisplayObject& o, const Affine& t, double alpha) {
    if (&o != marker.get()) return false;
    calls.push_back({t.apply({0, 0}), alpha});
    r.drawImage(nullptr, {}, t, {-10, -10, 10, 10}, {1, 1, 1, alpha});
    return true;
  });
  auto r = draw(960, 640);  // twice the content size
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_DOUBLE_EQ(calls[0].first.x, 240);
  EXPECT_DOUBLE_EQ(calls[0].first.y, 120);
  EXPECT_DOUBLE_EQ(calls[0].second, 0.5);
  EXPECT_TRUE(colorNear(r->pixel(240 + 16, 120), {0.25, 0.25, 0.25, 1}));  // half-transparent placeholder grey
  EXPECT_TRUE(Renderer::removeCustomDraw(id));
  EXPECT_FALSE(Renderer::removeCustomDraw(id));
  r->render(stage());
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_TRUE(colorNear(r->pixel(240 + 16, 120), kBlack));
}

// ---- windows -------------------------------------------------------------------

// Sets an environment variable for the scope of a test.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~EnvVar() {
    if (old_.empty())
      ::unsetenv(name_);
    else
      ::setenv(name_, old_.c_str(), 1);
  }

 private:
  const char* name_;
  std::string old_;
};

TEST_F(RenderTest, WindowOnTheDummyDriver) {
  EnvVar driver("SDL_VIDEODRIVER", "dummy");
  auto w = Renderer::window("render test", 240, 160);
  ASSERT_TRUE(w) << "the dummy video driver should open a window";
  EXPECT_TRUE(w->isWindow());
  EXPECT_NE(w->sdlWindow(), nullptr);
  EXPECT_EQ(w->outputWidth(), 240);
  EXPECT_EQ(w->outputHeight(), 160);
  redRect(stage(), 120, 70, 40, 40);  // content x 100..140 -> pixels 50..70
  w->render(stage());
  EXPECT_TRUE(colorNear(w->pixel(60, 35), kRed));
  EXPECT_TRUE(colorNear(w->pixel(45, 35), kBlack));
  // The frame stays readable once it is shown.
  w->present();
  EXPECT_TRUE(colorNear(w->pixel(60, 35), kRed));
  EXPECT_EQ(w->readPixels().size(), 240u * 160u * 4u);
  fs::path out = scratch() / "window.png";
  EXPECT_TRUE(w->savePng(out));
  EXPECT_TRUE(fs::exists(out));
}

TEST_F(RenderTest, WindowWithoutVideoIsNull) {
  EnvVar driver("SDL_VIDEODRIVER", "no-such-video-driver");
  console::Capture capture;
  auto w = Renderer::window("render test", 240, 160);
  EXPECT_FALSE(w);
  EXPECT_EQ(capture.lines().size(), 1u) << capture.text();
}

// With no display and no driver chosen, SDL would fall back to its offscreen
// driver and a game would run in a window nobody sees.
TEST_F(RenderTest, WindowWithoutADisplayIsNull) {
  if (fs::exists("/dev/dri")) GTEST_SKIP() << "a DRM device may be a real display here";
  EnvVar driver("SDL_VIDEODRIVER", ""), display("DISPLAY", ""), wayland("WAYLAND_DISPLAY", "");
  console::Capture capture;
  auto w = Renderer::window("render test", 240, 160);
  EXPECT_FALSE(w);
  ASSERT_EQ(capture.lines().size(), 1u) << capture.text();
  EXPECT_NE(capture.lines()[0].find("no display"), std::string::npos) << capture.text();
}

// A snapshot pictures one subtree alone, even a hidden one, at the output's
// size, and leaves the frame last rendered as it was.
TEST_F(RenderTest, SnapshotPicturesOneSubtreeAlone) {
  auto group = display::newGroup(&stage());
  group->setPosition(10, 0);
  redRect(*group, 110, 70, 40, 40);  // content x 100..140, y 50..90 with the group's offset
  auto other = display::newRect(&stage(), 300, 200, 40, 40);
  other->setFill(kBlue);
  auto r = draw(960, 640);
  group->setVisible(false);
  auto picture = r->snapshot(*group);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 960);
  EXPECT_EQ(picture->height, 640);
  auto at = [&](int x, int y) {
    const auto* p = static_cast<const std::uint8_t*>(picture->surface->pixels) + y * picture->surface->pitch + x * 4;
    return Color{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
  };
  EXPECT_TRUE(colorNear(at(240, 140), kRed));
  EXPECT_TRUE(colorNear(at(600, 400), {0, 0, 0, 0})) << "what is not in the subtree is not in the picture";
  EXPECT_TRUE(colorNear(r->pixel(600, 400), kBlue)) << "the last frame is untouched";
  // Shown in its place, the picture draws what the subtree drew.
  auto shown = display::newImageRect(&stage(), picture, 480, 320);
  shown->setPosition(240, 160);
  r->render(stage());
  EXPECT_TRUE(colorNear(r->pixel(240, 140), kRed));
  EXPECT_TRUE(colorNear(r->pixel(600, 400), kBlue));
}

// A still group is drawn once into a picture, and that picture is shown until
// the group moves on the output or says it changed.
TEST_F(RenderTest, StillGroupsShowTheirPictureUntilTheyChange) {
  auto group = display::newGroup(&stage());
  auto square = redRect(*group, 120, 70, 40, 40);
  group->setStill(true);
  auto r = draw(960, 640);
  EXPECT_TRUE(colorNear(r->pixel(240, 140), kRed));
  square->setFill(kBlue);  // not seen: the picture stands
  r->render(stage());
  EXPECT_TRUE(colorNear(r->pixel(240, 140), kRed));
  group->markChanged();
  r->render(stage());
  EXPECT_TRUE(colorNear(r->pixel(240, 140), kBlue));
  group->setPosition(100, 0);  // a new place on the output draws the picture again
  r->render(stage());
  EXPECT_TRUE(colorNear(r->pixel(440, 140), kBlue));
  EXPECT_TRUE(colorNear(r->pixel(240, 140), kBlack));
  group->setAlpha(0.5);
  r->render(stage());
  EXPECT_TRUE(colorNear(r->pixel(440, 140), {0, 0, 0.5, 1}, 0.03));
  group->setStill(false);
  square->setFill(kRed);
  r->render(stage());
  EXPECT_TRUE(colorNear(r->pixel(440, 140), {0.5, 0, 0, 1}, 0.03));
}

// ---- anti-aliasing, flattened groups, text outlines ---------------------------

// A red shape on black, drawn at 2x: each pixel's red is the share of the pixel
// that the shape covers, worked out here from 8 x 8 samples of where the shape is.
struct CoverageCase {
  const char* name;
  std::function<void(Group&)> build;
  std::function<bool(double x, double y)> inside;  // content coordinates
  Bounds near;                                     // content box that holds the shape
};

bool inPolygon(const std::vector<Point>& poly, double x, double y) {
  bool in = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
    if ((poly[i].y > y) != (poly[j].y > y) &&
        x < (poly[j].x - poly[i].x) * (y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
      in = !in;
  return in;
}

// The star at half size as a polygon centred (by its box) at (x, y) places it.
std::vector<Point> placedHalfStar(double x, double y) {
  std::vector<Point> half;
  double yMin = 1e9, yMax = -1e9;
  for (Point p : star()) {
    half.push_back({p.x * 0.5, p.y * 0.5});
    yMin = std::min(yMin, p.y * 0.5);
    yMax = std::max(yMax, p.y * 0.5);
  }
  for (Point& p : half) p = {p.x + x, p.y + y - (yMin + yMax) / 2};
  return half;
}

double toSegment(double x, double y, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double u = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(x - a.x - u * dx, y - a.y - u * dy);
}

TEST_F(RenderTest, ShapeEdgesTakeTheShareOfEachPixelTheyCover) {
  const std::vector<CoverageCase> cases = {
      {"circle",
       [](Group& g) { display::newCircle(&g, 100.3, 100.6, 30)->setFill(kRed); },
       [](double x, double y) { return std::hypot(x - 100.3, y - 100.6) <= 30; },
       {60, 60, 140, 140}},
      {"rotated rectangle",
       [](Group& g) {
         auto r = display::newRect(&g, 240, 160, 80, 40);
         r->setFill(kRed);
         r->setRotation(30);
       },
       [](double x, double y) {
         double a = -30 * M_PI / 180, dx = x - 240, dy = y - 160;
         double u = dx * std::cos(a) - dy * std::sin(a), v = dx * std::sin(a) + dy * std::cos(a);
         return std::abs(u) <= 40 && std::abs(v) <= 20;
       },
       {180, 110, 300, 210}},
      {"star",
       [](Group& g) {
         std::vector<Point> half;
         for (Point p : star()) half.push_back({p.x * 0.5, p.y * 0.5});
         display::newPolygon(&g, 380, 100, half)->setFill(kRed);
       },
       [placed = placedHalfStar(380, 100)](double x, double y) { return inPolygon(placed, x, y); },
       {320, 40, 440, 160}},
      {"line",
       [](Group& g) {
         auto l = display::newLine(&g, {{40, 250}, {440, 290}});
         l->setStroke(kRed);
         l->setStrokeWidth(3);
       },
       [](double x, double y) {
         return toSegment(x, y, {40, 250}, {440, 290}) <= 1.5;
       },
       {30, 240, 450, 300}},
      {"circle outline",
       [](Group& g) {
         auto c = display::newCircle(&g, 240, 60, 25);
         c->setNoFill();
         c->setStroke(kRed);
         c->setStrokeWidth(1.5);
       },
       [](double x, double y) { return std::abs(std::hypot(x - 240, y - 60) - 25) <= 0.75; },
       {210, 30, 270, 90}},
  };
  for (const CoverageCase& c : cases) {
    SCOPED_TRACE(c.name);
    stage().clear();
    c.build(stage());
    auto r = draw(960, 640);
    double worst = 0, errorSum = 0;
    int edgePixels = 0, between = 0;
    for (int py = static_cast<int>(c.near.yMin * 2); py < c.near.yMax * 2; ++py)
      for (int px = static_cast<int>(c.near.xMin * 2); px < c.near.xMax * 2; ++px) {
        int hits = 0;
        for (int j = 0; j < 8; ++j)
          for (int i = 0; i < 8; ++i) hits += c.inside((px + (i + 0.5) / 8) / 2, (py + (j + 0.5) / 8) / 2);
        double want = hits / 64.0, got = r->pixel(px, py).r;
        worst = std::max(worst, std::abs(got - want));
        if (want > 0 && want < 1) {
          ++edgePixels;
          errorSum += std::abs(got - want);
          between += got > 0.1 && got < 0.9;
        }
      }
    std::printf("%s: %d edge pixels, mean error %.3f, worst %.3f\n", c.name, edgePixels, errorSum / edgePixels, worst);
    ASSERT_GT(edgePixels, 50);
    EXPECT_GT(between, edgePixels / 2) << "edge pixels take values between the shape and what is under it";
    EXPECT_LT(errorSum / edgePixels, 0.05) << "on average, each edge pixel shows the share the shape covers";
    EXPECT_LT(worst, 0.3) << "no pixel is far off, corners included";
  }
}

TEST_F(RenderTest, AFlattenedGroupFadesAsOnePicture) {
  // An old screen (blue) under a group: green, with red over its right half.
  struct Case {
    bool flattened;
    double alpha;
    Color overlap, greenOnly, empty;
  } cases[] = {
      {true, 0.5, {0.5, 0, 0.5, 1}, {0, 0.5, 0.5, 1}, {0, 0, 0.5, 1}},
      {false, 0.5, {0.5, 0.25, 0.25, 1}, {0, 0.5, 0.5, 1}, kBlue},
      {true, 1, kRed, kGreen, kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flattened ? "flattened" : "plain") + " at " + std::to_string(c.alpha));
    stage().clear();
    display::newRect(&stage(), 240, 160, 480, 320)->setFill(kBlue);
    auto group = display::newGroup(&stage());
    display::newRect(group.get(), 150, 160, 200, 100)->setFill(kGreen);
    display::newRect(group.get(), 200, 160, 100, 100)->setFill(kRed);
    group->setFlattened(c.flattened);
    group->setAlpha(c.alpha);
    for (auto [w, h] : {std::pair{480, 320}, std::pair{960, 640}}) {
      auto r = draw(w, h);
      double k = w / 480.0;
      EXPECT_TRUE(colorNear(r->pixel(static_cast<int>(220 * k), static_cast<int>(160 * k)), c.overlap, 0.03));
      EXPECT_TRUE(colorNear(r->pixel(static_cast<int>(80 * k), static_cast<int>(160 * k)), c.greenOnly, 0.03));
      EXPECT_TRUE(colorNear(r->pixel(static_cast<int>(400 * k), static_cast<int>(40 * k)), c.empty, 0.03));
    }
  }
}

TEST_F(RenderTest, ATextOutlineRingsTheGlyphsInItsColour) {
  display::newRect(&stage(), 240, 160, 480, 320)->setFill({0.5, 0.5, 0.5, 1});
  auto t = display::newText(&stage(), "Level 12", 240, 160, kSystemFontBold, 16);
  t->setColor(kWhite);
  double plainWidth = t->width();
  for (int scale : {1, 2}) {
    SCOPED_TRACE(std::to_string(scale) + "x");
    auto countDark = [&](Color outline, double width) {
      t->setOutline(outline, width);
      auto r = draw(480 * scale, 320 * scale);
      Box box = pixelBox(*t, scale, scale);
      int dark = 0;
      for (int y = box.y0 - 4 * scale; y < box.y1 + 4 * scale; ++y)
        for (int x = box.x0 - 4 * scale; x < box.x1 + 4 * scale; ++x) {
          Color p = r->pixel(x, y);
          dark += p.r + p.g + p.b < 0.3 || (p.r > 0.7 && p.g < 0.2 && p.b < 0.2);
        }
      return dark;
    };
    EXPECT_EQ(countDark(kBlack, 0), 0) << "no outline: nothing but grey and white";
    int black = countDark(kBlack, 1.5);
    EXPECT_GT(black, 60 * scale) << "a black ring round the glyphs";
    EXPECT_GT(countDark(kRed, 1.5), 60 * scale) << "in the outline's colour";
    EXPECT_EQ(t->width(), plainWidth) << "the outline leaves the text's box as it is";
  }
}

TEST(RenderHeadless, IsNotAWindow) {
  auto r = Renderer::headless(64, 32);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->isWindow());
  EXPECT_EQ(r->sdlWindow(), nullptr);
  EXPECT_NE(r->sdl(), nullptr);
  EXPECT_EQ(r->outputWidth(), 64);
  EXPECT_EQ(r->outputHeight(), 32);
  r->present();  // nothing to show; must not fail
}

}  // namespace
