// Images, image sheets and sprites: decoding and caching PNGs made here with SDL,
// refusals of missing and corrupt files, grid and frame-list sheets, images cut
// from a sheet, sequence tables, and sprite playback driven by explicit clock times.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../picture_files.hpp"
#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/files/Files.hpp"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// One display frame at 60 Hz, about 16.67 ms. Tests turn tick numbers into clock times with it,
// and a sequence without a time shows each of its frames for this long.
constexpr double kFrame = 1000.0 / 60;

// Pixel (x, y) of the test images: red = 10x, green = 10y, blue 200, opaque.
bool writePng(const fs::path& path, int w, int h) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) return false;
  for (int y = 0; y < h; ++y) {
    // Rows are stepped by pitch, in bytes, because SDL may pad a row beyond its 4 * w bytes of
    // pixels. RGBA32 names a byte order, so red is at offset 0 on either endianness.
    auto* row = static_cast<Uint8*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < w; ++x) {
      // The cast wraps from x = 26 on (260 becomes 4), so pixel values tell columns apart only in
      // small images. The very wide and tall ones are used for their size alone.
      row[4 * x + 0] = static_cast<Uint8>(10 * x);
      row[4 * x + 1] = static_cast<Uint8>(10 * y);
      row[4 * x + 2] = 200;
      row[4 * x + 3] = 255;
    }
  }
  // The result is kept in a variable so that the surface is freed whether or not saving worked.
  bool ok = IMG_SavePNG(s, path.c_str()) == 0;
  SDL_FreeSurface(s);
  return ok;
}

// Binary mode keeps every byte as given, and the stream closes on return, so the file is complete
// before a test loads it. Embedded zero bytes survive because the string carries its own length.
void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A whole GIF of one white pixel.
const std::string kOnePixelGif(
    "GIF89a\x01\0\x01\0\x80\0\0\xff\xff\xff\0\0\0!\xf9\x04\x01\0\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02"
    "D\x01\0;",
    43);

// A file that cannot be opened gives an empty string rather than an error, so callers that depend
// on the contents have to check the size.
std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every test works in a fresh resource directory with an empty image cache.
class ImageFixture : public ::testing::Test {
 protected:
  // The process id and the test name keep test processes running side by side out of each other's
  // directories. Anything left under the same name is deleted first, and the cache is emptied so
  // that no image from an earlier test can answer a load.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("tiltmaze-sprites-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    oldResources_ = files::resourceDirectory();
    files::setResourceDirectory(dir_);
    images::clearCache();
  }
  // Display objects left on the stage go first, then the cached images, then the directory the
  // images came from. The error_code form of remove_all does not throw for a file system error, so
  // a failed cleanup does not fail the test.
  void TearDown() override {
    Stage::current().clear();
    images::clearCache();
    files::setResourceDirectory(oldResources_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The picture lands in the resource directory, so a test can load it by its bare name. A failed
  // write is recorded but does not stop the test, and the path is returned either way.
  fs::path image(const std::string& name, int w, int h) {
    fs::path p = dir_ / name;
    EXPECT_TRUE(writePng(p, w, h)) << IMG_GetError();
    return p;
  }

  fs::path dir_, oldResources_;
};

}  // namespace

// ---- Images -------------------------------------------------------------------

using ImagesTest = ImageFixture;

TEST_F(ImagesTest, DecodesToRgbaPixels) {
  image("tiles.png", 5, 3);
  auto data = images::load("tiles.png");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->width, 5);
  EXPECT_EQ(data->height, 3);
  EXPECT_EQ(fs::path(data->path), dir_ / "tiles.png");
  EXPECT_NE(data->id, 0u);
  ASSERT_TRUE(data->surface);
  EXPECT_EQ(data->surface->format->format, static_cast<Uint32>(SDL_PIXELFORMAT_RGBA32));
  // Two whole rows down, then four pixels of four bytes: the address of pixel (4, 2). By the rule
  // of writePng that pixel has red 10 * 4 = 40 and green 10 * 2 = 20.
  const auto* px = static_cast<const Uint8*>(data->surface->pixels) + 2 * data->surface->pitch + 4 * 4;
  EXPECT_EQ(px[0], 40);  // pixel (4, 2)
  EXPECT_EQ(px[1], 20);
  EXPECT_EQ(px[2], 200);
  EXPECT_EQ(px[3], 255);
}

TEST_F(ImagesTest, CachesByResolvedPathUntilCleared) {
  image("a.png", 2, 2);
  image("b.png", 2, 2);
  auto first = images::load("a.png");
  ASSERT_TRUE(first);
  // Relative, with a dot segment, and absolute: the same file, the same image.
  EXPECT_EQ(images::load("a.png"), first);
  EXPECT_EQ(images::load("./a.png"), first);
  // These checks compare the handles themselves, not the pixels: every spelling of the path must
  // lead to the one image object already loaded.
  EXPECT_EQ(images::load((dir_ / "a.png").string()), first);
  auto other = images::load("b.png");
  ASSERT_TRUE(other);
  EXPECT_NE(other->id, first->id);

  // `first` is still held across the clearing, so the reloaded image cannot reuse its address, and
  // a differing pointer really does mean a new object. The id must change as well, although the
  // file is the same.
  images::clearCache();
  auto again = images::load("a.png");
  ASSERT_TRUE(again);
  EXPECT_NE(again, first);
  EXPECT_NE(again->id, first->id);
  // The image given out before lives on with its pixels.
  ASSERT_TRUE(first->surface);
  EXPECT_EQ(first->width, 2);
}

TEST_F(ImagesTest, MissingOrUnreadableFilesGiveNullAndOneLine) {
  fs::path good = image("good.png", 16, 16);
  std::string png = readBytes(good);
  // With more than 60 bytes, half of the file is at least 30, past byte 24 where the size fields
  // of a PNG end. So half.png has a readable size but broken contents, while the 20 bytes of
  // header.png stop between the width and the height.
  ASSERT_GT(png.size(), 60u);
  writeBytes(dir_ / "half.png", png.substr(0, png.size() / 2));
  writeBytes(dir_ / "header.png", png.substr(0, 20));
  writeBytes(dir_ / "notes.png", "these are not pixels\n");
  writeBytes(dir_ / "empty.png", "");
  writeBytes(dir_ / "one.gif", kOnePixelGif);  // a whole picture, of a format not read
  // A directory with a picture's name: it exists, yet it has to be reported as not found rather
  // than as unreadable.
  fs::create_directories(dir_ / "folder.png");

  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"absent.png", "Image not found: "},        {"folder.png", "Image not found: "},
      {"half.png", "Image could not be read: "},  {"header.png", "Image could not be read: "},
      {"notes.png", "Image could not be read: "}, {"empty.png", "Image could not be read: "},
      {"one.gif", "Image could not be read: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so the count of one line below covers this load alone.
    console::Capture capture;
    EXPECT_FALSE(images::load(c.name));
    ASSERT_EQ(capture.lines().size(), 1u) << capture.text();
    const std::string& line = capture.lines()[0];
    // rfind with position 0 can match only at the start, which makes this a prefix test. The
    // message must also quote the full path in the resource directory, not the short name that was
    // passed in.
    EXPECT_EQ(line.rfind(c.message, 0), 0u) << line;
    EXPECT_NE(line.find("\"" + (dir_ / c.name).string() + "\""), std::string::npos) << line;
  }
  // A failure is not cached: the file can still turn up later.
  image("absent.png", 1, 1);
  EXPECT_TRUE(images::load("absent.png"));
}

// ---- Picture headers -----------------------------------------------------------

namespace {

// Built from a list of characters, so zero bytes are kept as part of the string. Masking makes
// negative values work too: le32(-10) gives the bytes F6 FF FF FF, the two's complement form the
// top-down bitmap case needs.
std::string le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string le32(std::int32_t v) { return le16(v & 0xFFFF) + le16((v >> 16) & 0xFFFF); }
// High byte first, as JPEG stores its numbers: 400 is 0x0190 and gives 01 90.
std::string be16(int v) { return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }

// A JPEG start of image, an APP0 segment, fill bytes, then a start of frame of type
// `frame` (0xC0 baseline, 0xC2 progressive, ...) with the given size.
std::string jpegHeader(int width, int height, unsigned char frame = 0xC2) {
  // The literals containing zero bytes are given explicit lengths, or they would end at the first
  // zero. A segment's length counts its own two bytes, hence 16 for the 14 bytes of the APP0
  // payload. The start of frame stores the height before the width, the reverse of this function's
  // parameters.
  return std::string("\xFF\xD8", 2) + "\xFF\xE0" + be16(16) + std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14) +
         "\xFF\xFF\xFF" + static_cast<char>(frame) + be16(17) + "\x08" + be16(height) + be16(width) +
         std::string(12, '\x01');
}

// A BMP file header and an info header of `infoSize` bytes (12: the old 16-bit form).
std::string bmpHeader(int width, int height, int infoSize = 40) {
  // The file header takes 14 bytes and is followed by the size of the info header, so 18 bytes are
  // written before the picture's width.
  std::string head = "BM" + le32(0) + le32(0) + le32(14 + infoSize) + le32(infoSize);
  head += infoSize == 12 ? le16(width) + le16(height) : le32(width) + le32(height);
  // Pads the info header with zeros to its stated size. The size field and the two sides already
  // take 4 + 4 = 8 bytes in the 12-byte form and 4 + 8 = 12 in the others, so the whole header
  // comes to 14 + infoSize bytes.
  return head + std::string(static_cast<std::size_t>(infoSize - (infoSize == 12 ? 8 : 12)), '\0');
}

}  // namespace

// The size comes from the header alone; for the files SDL writes it is the size
// they decode to.
TEST_F(ImagesTest, ProbeSizeReadsTheHeaderOfEachFormat) {
  image("shot.png", 5, 3);
  {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 7, 2, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_EQ(SDL_SaveBMP(s, (dir_ / "shot.bmp").c_str()), 0) << SDL_GetError();
    ASSERT_EQ(IMG_SaveJPG(s, (dir_ / "shot.jpg").c_str(), 90), 0) << IMG_GetError();
    SDL_FreeSurface(s);
  }
  const std::string png = picturefiles::forgedPng(600, 40);
  // The first 20 bytes are the start of image and the APP0 segment (2 + 2 + 2 + 14). The cut.jpg
  // case below keeps just those and so ends before any start of frame.
  const std::string jpeg = jpegHeader(400, 300);
  struct Case {
    const char* name;
    std::string bytes;  // empty: the file is already there (or absent)
    std::optional<images::PictureSize> size;
  };
  // The cut files stop just before the size is complete: 23 of the 24 bytes a PNG needs, and 24
  // bytes of a bitmap, which hold its width but only half of its height. Bytes 12 to 15 of a PNG
  // name its first chunk, so replacing them with tEXt leaves size fields that must not be
  // believed. In a bitmap a negative height is valid and is reported as positive, but a negative
  // width is refused.
  const Case cases[] = {
      {"shot.png", "", images::PictureSize{5, 3}},
      {"shot.bmp", "", images::PictureSize{7, 2}},
      {"shot.jpg", "", images::PictureSize{7, 2}},
      {"claimed.png", png, images::PictureSize{600, 40}},
      {"progressive.jpg", jpeg, images::PictureSize{400, 300}},
      // A Huffman table (0xC4) sits among the frame markers but has no size.
      {"table_first.jpg",
       std::string("\xFF\xD8\xFF\xC4", 4) + be16(4) + std::string(2, '\0') + jpegHeader(3, 2, 0xC0).substr(2),
       images::PictureSize{3, 2}},
      {"topdown.bmp", bmpHeader(20, -10), images::PictureSize{20, 10}},
      {"core.bmp", bmpHeader(300, 200, 12), images::PictureSize{300, 200}},
      {"v5.bmp", bmpHeader(8, 9, 124), images::PictureSize{8, 9}},
      // GIFs are not read: their decoder may make a surface of any image's size.
      {"one.gif", kOnePixelGif, std::nullopt},
      {"absent.png", "", std::nullopt},
      {"notes.png", "these are not pixels\n", std::nullopt},
      {"cut.png", png.substr(0, 23), std::nullopt},
      {"other_chunk_first.png", png.substr(0, 12) + "tEXt" + png.substr(16), std::nullopt},
      {"cut.jpg", jpeg.substr(0, 20), std::nullopt},
      {"scan_first.jpg", std::string("\xFF\xD8\xFF\xDA", 4) + be16(8) + std::string(6, '\0'), std::nullopt},
      {"cut.bmp", bmpHeader(20, 10).substr(0, 24), std::nullopt},
      {"negative_width.bmp", bmpHeader(-20, 10), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.bytes.empty()) writeBytes(dir_ / c.name, c.bytes);
    const std::optional<images::PictureSize> size = images::probeSize(c.name);
    // A fatal check, because the lines after it read c.size whenever a size was found. If only one
    // of the two had a value, that would read an empty optional.
    ASSERT_EQ(size.has_value(), c.size.has_value());
    if (!size) continue;
    EXPECT_EQ(size->width, c.size->width);
    EXPECT_EQ(size->height, c.size->height);
  }
  // Only the three files written by SDL are loaded here. The others that give a size are bare
  // headers without picture data, good for probing but not for decoding.
  for (const char* decodable : {"shot.png", "shot.bmp", "shot.jpg"}) {
    SCOPED_TRACE(decodable);
    auto data = images::load(decodable);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->width, images::probeSize(decodable)->width);
    EXPECT_EQ(data->height, images::probeSize(decodable)->height);
  }
}

// A file is decoded only as the format its header was read as: one that starts as
// a JPEG but that the JPEG decoder refuses is not handed to another decoder (which
// would take the SVG text in it for a picture of the size that text gives).
TEST_F(ImagesTest, OnlyTheFormatReadFromTheHeaderDecodes) {
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\"></svg>";
  // A start of frame of 257 x 257 and no zero byte before the SVG text, which SDL's
  // SVG reader would find and draw at 30 x 20.
  writeBytes(dir_ / "svg_inside.jpg", "\xFF\xD8\xFF\xC0\x01\x11\x08\x01\x01\x01\x01\x03" + svg);
  // The header has to pass first; otherwise the refusal below would show only that the size was
  // unreadable, not that the decoder's refusal is final.
  ASSERT_TRUE(images::probeSize("svg_inside.jpg"));
  // Each side is stored as the bytes 01 01, and 0x0101 is 257. A result of 30 x 20 would mean that
  // the SVG text had been read instead.
  EXPECT_EQ(images::probeSize("svg_inside.jpg")->width, 257);
  console::Capture capture;
  EXPECT_FALSE(images::load("svg_inside.jpg"));
  ASSERT_EQ(capture.lines().size(), 1u) << capture.text();
  EXPECT_EQ(capture.lines()[0].rfind("Image could not be read: ", 0), 0u) << capture.lines()[0];
}

TEST(PictureLimitsTest, SidesAndPixelCountAreBounded) {
  struct Case {
    int width, height;
    bool allowed;
  };
  // Both 16384 x 4096 and 8192 x 8192 are exactly 67108864 pixels, so the limit itself is allowed,
  // while 8193 x 8192 breaks the pixel count with both sides in range. 46341 squared is
  // 2147488281, just more than a 32-bit int can hold. There is no lower bound here: 0 x 0 passes.
  const Case cases[] = {
      {16384, 4096, true}, {4096, 16384, true}, {8192, 8192, true},  {0, 0, true},
      {16385, 1, false},   {1, 16385, false},   {8193, 8192, false}, {46341, 46341, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // An empty text means that the size is allowed; otherwise the text is the reason, which the
    // refusal message of a load ends with.
    EXPECT_EQ(images::sizeProblem({c.width, c.height}).empty(), c.allowed) << images::sizeProblem({c.width, c.height});
  }
  EXPECT_EQ(images::sizeProblem({20000, 20000}),
            "20000 x 20000 pixels; a picture may have at most 16384 a side and 67108864 in all");
}

// A picture past the limits is refused from its header: real ones just past a side,
// and small files claiming pictures of gigabytes that are never allocated.
TEST_F(ImagesTest, PicturesPastTheLimitsAreRefusedUndecoded) {
  image("edge.png", 16384, 1);
  image("wide.png", 16385, 1);
  image("tall.png", 1, 16385);
  writeBytes(dir_ / "huge.png", picturefiles::forgedPng(20000, 20000));
  // Both sides are within 16384, so only the total pixel count can refuse this one. The picture
  // 16384 wide above is the opposite case: right at the side limit, it must still load without a
  // message.
  writeBytes(dir_ / "many.png", picturefiles::forgedPng(8193, 8192));
  writeBytes(dir_ / "huge.jpg", jpegHeader(65535, 65535, 0xC0));
  writeBytes(dir_ / "huge.bmp", bmpHeader(40000, 40000));
  struct Case {
    const char* name;
    const char* size;  // null: loads
  };
  const Case cases[] = {
      {"edge.png", nullptr},         {"wide.png", "16385 x 1"},   {"tall.png", "1 x 16385"},
      {"huge.png", "20000 x 20000"}, {"many.png", "8193 x 8192"}, {"huge.jpg", "65535 x 65535"},
      {"huge.bmp", "40000 x 40000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console::Capture capture;
    auto data = images::load(c.name);
    if (!c.size) {
      ASSERT_TRUE(data) << capture.text();
      EXPECT_EQ(data->width, 16384);
      EXPECT_TRUE(capture.lines().empty()) << capture.text();
      continue;
    }
    EXPECT_FALSE(data);
    ASSERT_EQ(capture.lines().size(), 1u) << capture.text();
    EXPECT_EQ(capture.lines()[0], "Image refused: \"" + (dir_ / c.name).string() + "\" is " + c.size +
                                      " pixels; a picture may have at most 16384 a side and 67108864 in all");
  }
}

// A JPEG with more scans than a real progressive picture has is refused before the
// decoder sees it (each scan makes a progressive decoder go over the whole picture):
// the scan of a real picture, with its stuffed bytes and restart markers, repeated.
TEST_F(ImagesTest, JpegsWithTooManyScansAreRefusedUndecoded) {
  {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_TRUE(s);
    for (int i = 0; i < 64 * 64; ++i) static_cast<std::uint32_t*>(s->pixels)[i] = 0xFF000000u | (i * 2654435761u);
    ASSERT_EQ(IMG_SaveJPG(s, (dir_ / "one.jpg").c_str(), 90), 0) << IMG_GetError();
    SDL_FreeSurface(s);
  }
  std::ifstream in(dir_ / "one.jpg", std::ios::binary);
  const std::string one((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t scan = one.find("\xFF\xDA"), end = one.rfind("\xFF\xD9");
  ASSERT_NE(scan, std::string::npos);
  ASSERT_EQ(end, one.size() - 2);
  auto withScans = [&](int count) {
    std::string bytes = one.substr(0, scan);
    for (int i = 0; i < count; ++i) bytes += one.substr(scan, end - scan);
    return bytes + "\xFF\xD9";
  };
  struct Case {
    int scans;
    bool refused;
  };
  for (const Case& c : {Case{1, false}, Case{16, false}, Case{17, true}, Case{5000, true}}) {
    SCOPED_TRACE(c.scans);
    const std::string name = "scans" + std::to_string(c.scans) + ".jpg";
    writeBytes(dir_ / name, withScans(c.scans));
    console::Capture capture;
    auto data = images::load(name);
    const std::string refusal = "Image refused: \"" + (dir_ / name).string() +
                                "\" holds more than 16 scans; a JPEG picture may have at most 16";
    if (c.refused) {
      EXPECT_FALSE(data);
      ASSERT_EQ(capture.lines().size(), 1u) << capture.text();
      EXPECT_EQ(capture.lines()[0], refusal);
    } else {
      // Handed to the decoder, which may take the repeats or not; it is not refused.
      for (const std::string& line : capture.lines()) EXPECT_NE(line, refusal);
      if (c.scans == 1) {
        EXPECT_TRUE(data) << capture.text();
      }
    }
  }
}

// ---- Image sheets -------------------------------------------------------------

using ImageSheetTest = ImageFixture;

TEST_F(ImageSheetTest, GridLayouts) {
  struct Case {
    const char* what;
    int imageW, imageH, frameW, frameH, numFrames, margin, spacing;
    int count;
    std::vector<std::pair<int, FrameRect>> frames;  // number -> rectangle
  };
  // A frame's left edge is margin + column * (frame width + spacing), so frame 6 of the 4 x 2
  // sheet, in column 1, starts at 2 + 18 = 20. Four columns need 2 + 4 * 16 + 3 * 2 + 2 = 74
  // pixels, margins on both sides included, and a width of 73 leaves three. A frame count of 0
  // means as many as fit; a larger count adds rows below the image, with at least one column.
  const Case cases[] = {
      {"plain 4 x 2", 64, 32, 16, 16, 0, 0, 0, 8, {{1, {0, 0, 16, 16}}, {4, {48, 0, 16, 16}}, {5, {0, 16, 16, 16}}}},
      {"margin and spacing, exact fit",
       74,
       38,
       16,
       16,
       0,
       2,
       2,
       8,
       {{1, {2, 2, 16, 16}}, {2, {20, 2, 16, 16}}, {6, {20, 20, 16, 16}}, {8, {56, 20, 16, 16}}}},
      {"one pixel to spare", 75, 39, 16, 16, 0, 2, 2, 8, {{8, {56, 20, 16, 16}}}},
      {"one pixel short of the last column", 73, 38, 16, 16, 0, 2, 2, 6, {{4, {2, 20, 16, 16}}, {6, {38, 20, 16, 16}}}},
      {"spacing only", 34, 16, 16, 16, 0, 0, 2, 2, {{2, {18, 0, 16, 16}}}},
      {"oblong frames", 30, 40, 10, 20, 0, 0, 0, 6, {{4, {0, 20, 10, 20}}, {6, {20, 20, 10, 20}}}},
      {"fewer frames than fit", 64, 32, 16, 16, 5, 0, 0, 5, {{5, {0, 16, 16, 16}}}},
      {"more frames than fit run past the bottom",
       64,
       32,
       16,
       16,
       10,
       0,
       0,
       10,
       {{9, {0, 32, 16, 16}}, {10, {16, 32, 16, 16}}}},
      {"a frame larger than the image, counted",
       16,
       16,
       32,
       24,
       2,
       0,
       0,
       2,
       {{1, {0, 0, 32, 24}}, {2, {0, 24, 32, 24}}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own file name. Images are cached by path, so a reused name would bring
    // back the picture of an earlier case with the wrong size.
    std::string name = "grid" + std::to_string(++n) + ".png";
    image(name, c.imageW, c.imageH);
    auto sheet = ImageSheet::fromGrid(name, c.frameW, c.frameH, c.numFrames, c.margin, c.spacing);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->frameCount(), c.count);
    for (const auto& [number, r] : c.frames) {
      const FrameRect& f = sheet->frame(number);
      EXPECT_EQ(f.x, r.x) << "frame " << number;
      EXPECT_EQ(f.y, r.y) << "frame " << number;
      EXPECT_EQ(f.width, r.width) << "frame " << number;
      EXPECT_EQ(f.height, r.height) << "frame " << number;
    }
  }
}

TEST_F(ImageSheetTest, RefusesSheetsWithoutFramesOrImage) {
  image("small.png", 16, 16);
  struct Case {
    const char* what;
    // The sheet is made through a function so that its message is printed while the capture of its
    // own case is active, not while the table is being built.
    std::function<std::shared_ptr<ImageSheet>()> make;
    const char* message;
  };
  // In the case where nothing fits, the margin of 3 on both sides leaves 16 - 6 = 10 pixels, too
  // few for a frame of 12.
  const Case cases[] = {
      {"zero width", [] { return ImageSheet::fromGrid("small.png", 0, 8); }, "must be positive"},
      {"negative height", [] { return ImageSheet::fromGrid("small.png", 8, -1); }, "must be positive"},
      {"nothing fits", [] { return ImageSheet::fromGrid("small.png", 12, 12, 0, 3); }, "fits"},
      {"missing image", [] { return ImageSheet::fromGrid("missing.png", 8, 8); }, "Image not found"},
      {"missing image, frame list",
       [] {
         return ImageSheet::fromFrames("missing.png", {{0, 0, 4, 4}});
       },
       "Image not found"},
      {"empty frame list", [] { return ImageSheet::fromFrames("small.png", {}); }, "no frames"},
      {"options not a table", [] { return ImageSheet::fromOptions("small.png", Value(3)); }, "must be a table"},
      {"options without a size", [] { return ImageSheet::fromOptions("small.png", Value::table()); },
       "must be positive"},
      {"empty frames option",
       [] {
         return ImageSheet::fromOptions("small.png", makeTable({{"frames", Value::table()}}));
       },
       "no frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console::Capture capture;
    EXPECT_FALSE(c.make());
    ASSERT_EQ(capture.lines().size(), 1u) << capture.text();
    EXPECT_NE(capture.lines()[0].find(c.message), std::string::npos) << capture.lines()[0];
  }
}

TEST_F(ImageSheetTest, OptionsGiveFrameListsAndGrids) {
  image("sheet.png", 40, 20);
  // The entry that is not a table is left out and the frames after it move up, so the third entry
  // becomes frame 2 of the sheet. The message also says frame 2, but there it means the position
  // in this list.
  Value frames = Value::list({
      makeTable({{"x", 0}, {"y", 0}, {"width", 10}, {"height", 20}}), Value("not a frame"),
      makeTable({{"x", 30}, {"y", 5}, {"width", 20}, {"height", 20}}),  // past the right and bottom edges
  });
  console::Capture capture;
  auto listed = ImageSheet::fromOptions("sheet.png", makeTable({{"frames", frames}}));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->frameCount(), 2);
  EXPECT_EQ(listed->frame(1).width, 10);
  EXPECT_EQ(listed->frame(2).x, 30);
  EXPECT_EQ(listed->frame(2).y, 5);
  EXPECT_EQ(listed->frame(2).width, 20);
  ASSERT_EQ(capture.lines().size(), 1u) << capture.text();
  EXPECT_NE(capture.lines()[0].find("frame 2 is not a table"), std::string::npos);

  auto grid = ImageSheet::fromOptions(
      "sheet.png", makeTable({{"width", 8}, {"height", 8}, {"numFrames", 3}, {"border", 1}, {"spacing", 2}}));
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->frameCount(), 3);
  // The option named "border" acts as the margin: 1 + 2 * (8 + 2) = 21. Four columns fit into the
  // 40 pixels, so the third frame is still in the first row, at y = 1.
  EXPECT_EQ(grid->frame(3).x, 21);
  EXPECT_EQ(grid->frame(3).y, 1);
  // Both sheets cut the same cached image.
  EXPECT_EQ(grid->image(), listed->image());
}

TEST_F(ImageSheetTest, ImageRectsCutFramesOrShowPlaceholders) {
  image("sheet.png", 64, 32);
  auto sheet = ImageSheet::fromGrid("sheet.png", 16, 16);
  ASSERT_TRUE(sheet);
  auto group = display::newGroup();

  // Without a size the rectangle takes that of the frame. The sheet has four columns, so frame 6
  // is the second in the second row and its corner is at (16, 16).
  auto natural = display::newImageRect(group.get(), sheet, 6);
  ASSERT_TRUE(natural);
  EXPECT_EQ(natural->image(), sheet->image());
  EXPECT_EQ(natural->source().x, 16);
  EXPECT_EQ(natural->source().y, 16);
  EXPECT_EQ(natural->source().w, 16);
  EXPECT_EQ(natural->source().h, 16);
  EXPECT_EQ(natural->width(), 16);
  EXPECT_EQ(natural->parent(), group.get());

  // A null parent puts the object on the current stage.
  auto sized = display::newImageRect(nullptr, sheet, 1, 40, 24);
  EXPECT_EQ(sized->width(), 40);
  EXPECT_EQ(sized->height(), 24);
  EXPECT_EQ(sized->parent(), &Stage::current());

  struct Case {
    const char* what;
    std::shared_ptr<ImageSheet> sheet;
    int frame;
  };
  // Frames count from 1 and the sheet has 8 of them, so 0 and 9 are the nearest numbers outside
  // it. Each bad request still gives an object with the requested size and parent, only without an
  // image, and prints one line.
  const Case bad[] = {{"frame 0", sheet, 0}, {"one past the last", sheet, 9}, {"no sheet", nullptr, 1}};
  for (const Case& c : bad) {
    SCOPED_TRACE(c.what);
    console::Capture capture;
    auto placeholder = display::newImageRect(group.get(), c.sheet, c.frame, 30, 20);
    ASSERT_TRUE(placeholder);
    EXPECT_FALSE(placeholder->image());
    EXPECT_EQ(placeholder->width(), 30);
    EXPECT_EQ(placeholder->height(), 20);
    EXPECT_EQ(placeholder->parent(), group.get());
    EXPECT_EQ(capture.lines().size(), 1u) << capture.text();
  }
}

// ---- Sequences and sprites ----------------------------------------------------

TEST(SpriteSequenceTest, ParsesAndClampsToTheSheet) {
  struct Case {
    const char* what;
    Value table;
    std::vector<int> frames;
  };
  // Every case is read against a sheet of 8 frames. Numbers outside it are moved to the nearest
  // end (9 to 8, -2 to 1) and fractions are rounded (2.6 to 3), while a count running past the end
  // is cut short. Input that would leave no frames, such as a count of 0 or an empty list, gives
  // frame 1, so a sprite has something to show.
  const Case cases[] = {
      {"start and count", makeTable({{"start", 2}, {"count", 3}}), {2, 3, 4}},
      {"count past the end", makeTable({{"start", 6}, {"count", 5}}), {6, 7, 8}},
      {"start before the first", makeTable({{"start", 0}, {"count", 2}}), {1, 2}},
      {"start past the end", makeTable({{"start", 20}}), {8}},
      {"start alone runs to the end", makeTable({{"start", 5}}), {5, 6, 7, 8}},
      {"zero count", makeTable({{"count", 0}}), {1}},
      {"frame list in any order", makeTable({{"frames", Value::list({3, 1, 8, 2})}}), {3, 1, 8, 2}},
      {"frame list clamped and rounded", makeTable({{"frames", Value::list({9, -2, 2.6})}}), {8, 1, 3}},
      {"non-numbers left out", makeTable({{"frames", Value::list({"a", 2, true})}}), {2}},
      {"empty frame list", makeTable({{"frames", Value::table()}}), {1}},
      {"frames win over start", makeTable({{"start", 4}, {"frames", Value::list({2})}}), {2}},
      {"nothing given", Value::table(), {1, 2, 3, 4, 5, 6, 7, 8}},
      {"not a table", Value(3), {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SpriteSequence::fromValue(c.table, 8).frames, c.frames);
  }
}

TEST(SpriteSequenceTest, ReadsTimingAndDirection) {
  auto full = SpriteSequence::fromValue(
      makeTable({{"name", "run"}, {"time", 400}, {"loopCount", 2}, {"loopDirection", "bounce"}}), 4);
  EXPECT_EQ(full.name, "run");
  EXPECT_EQ(full.time, 400);
  EXPECT_EQ(full.loopCount, 2);
  EXPECT_TRUE(full.bounce);

  // A name that is not a string becomes "default", and a negative time or loop count becomes 0
  // instead of being refused.
  auto odd = SpriteSequence::fromValue(
      makeTable({{"name", 5}, {"time", -5}, {"loopCount", -1}, {"loopDirection", "forward"}}), 4);
  EXPECT_EQ(odd.name, "default");
  EXPECT_EQ(odd.time, 0);
  EXPECT_EQ(odd.loopCount, 0);
  EXPECT_FALSE(odd.bounce);
}

namespace {

// A sheet of eight 8 x 8 frames (4 x 2), with an event recorder for sprites.
class SpriteTest : public ImageFixture {
 protected:
  void SetUp() override {
    // The base class has to go first: it makes the directory that image() writes into.
    ImageFixture::SetUp();
    image("sprites.png", 32, 16);
    sheet_ = ImageSheet::fromGrid("sprites.png", 8, 8);
    ASSERT_TRUE(sheet_);
  }
  void TearDown() override {
    sheet_.reset();
    ImageFixture::TearDown();
  }

  // With no parent given, the sprite goes onto the current stage, which then holds a reference of
  // its own. Dropping the returned Ref therefore does not destroy it. The value may be one
  // sequence table or a list of them.
  Ref<Sprite> make(Value sequences) { return display::newSprite(nullptr, sheet_, sequences); }

  // Records "phase:frame@tick" for every event of the sprite.
  void record(Sprite& sprite, std::string label = "") {
    // tick_ is read when the event arrives, not when the listener is added, so the helpers below
    // set it before they advance. The label is copied into the listener and goes in front of the
    // phase, which keeps several sprites apart in one log.
    sprite.addSpriteListener([this, label](const SpriteEvent& e) {
      events_.push_back(label + spritePhaseName(e.phase) + ":" + std::to_string(e.frame) + "@" + std::to_string(tick_));
    });
  }
  // One advance per display frame, ticks `from` to `to`.
  void run(int from, int to) {
    // The clock time is computed anew from the tick number instead of being added up, so rounding
    // errors do not build up over long runs. Afterwards tick_ is one past `to`.
    for (tick_ = from; tick_ <= to; ++tick_) Sprite::advanceAll(tick_ * kFrame, kFrame);
  }
  // Makes a single advance straight to this tick, so all frames due since the previous advance
  // fall into one call and carry the same tick in the log.
  void at(double tick) {
    tick_ = static_cast<int>(tick);
    Sprite::advanceAll(tick * kFrame, kFrame);
  }
  std::string joined() const {
    std::string s;
    for (const auto& e : events_) s += (s.empty() ? "" : " ") + e;
    return s;
  }
  int countOf(std::string_view phase) const {
    int n = 0;
    // The colon is part of the prefix, so a phase matches only as a whole word. Events of a
    // labelled sprite are counted only if the label is passed too, as in "c:ended".
    for (const auto& e : events_) n += e.rfind(std::string(phase) + ":", 0) == 0;
    return n;
  }

  std::shared_ptr<ImageSheet> sheet_;
  std::vector<std::string> events_;
  int tick_ = 0;
};

Value seq(std::initializer_list<std::pair<Value, Value>> entries) { return makeTable(entries); }

}  // namespace

TEST_F(SpriteTest, StartsStoppedOnTheFirstFrameOfTheFirstSequence) {
  auto sprite = make(Value::list({seq({{"name", "walk"}, {"start", 3}, {"count", 2}}),
                                  seq({{"name", "jump"}, {"frames", Value::list({8, 7, 6})}})}));
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->parent(), &Stage::current());
  EXPECT_EQ(sprite->sequences().size(), 2u);
  EXPECT_EQ(sprite->sequence().name, "walk");
  EXPECT_EQ(sprite->frame(), 1);
  // frame() is the position within the sequence and sheetFrame() the number on the sheet: the
  // first frame of "walk" is frame 3 of the sheet.
  EXPECT_EQ(sprite->sheetFrame(), 3);
  EXPECT_FALSE(sprite->isPlaying());
  EXPECT_EQ(sprite->width(), 8);
  EXPECT_EQ(sprite->height(), 8);
  EXPECT_EQ(sprite->getField("sequence"), Value("walk"));
  EXPECT_EQ(sprite->getField("numFrames"), Value(2));
  EXPECT_EQ(sprite->getField("frame"), Value(1));
  EXPECT_EQ(sprite->getField("isPlaying"), Value(false));
  EXPECT_EQ(sprite->getField("width"), Value(8));  // still a display object

  sprite->play();
  // Changing the sequence stops playback and goes to the first frame of the new one. An unknown
  // name changes nothing and prints one line.
  sprite->setSequence("jump");
  EXPECT_FALSE(sprite->isPlaying());
  EXPECT_EQ(sprite->getField("sequence"), Value("jump"));
  EXPECT_EQ(sprite->numFrames(), 3);
  EXPECT_EQ(sprite->sheetFrame(), 8);

  console::Capture capture;
  sprite->setSequence("swim");
  EXPECT_EQ(sprite->sequence().name, "jump");
  EXPECT_EQ(capture.lines().size(), 1u);

  // Without a sheet there is no sprite at all, whereas newImageRect answers the same mistake with
  // a placeholder.
  EXPECT_FALSE(display::newSprite(nullptr, nullptr, seq({{"start", 1}})));
}

TEST_F(SpriteTest, OneDisplayFramePerFrameWithoutATime) {
  auto sprite = make(seq({{"start", 2}, {"count", 3}}));
  record(*sprite);
  sprite->play();
  run(0, 7);
  EXPECT_EQ(joined(), "began:1@0 next:2@1 next:3@2 loop:1@3 next:2@4 next:3@5 loop:1@6 next:2@7");
  EXPECT_EQ(sprite->sheetFrame(), 3);
  EXPECT_EQ(sprite->getField("isPlaying"), Value(true));

  // Ten seconds of display frames: exactly one change each, no drift.
  events_.clear();
  run(8, 607);
  EXPECT_EQ(events_.size(), 600u);
  // A loop event falls on each tick divisible by 3. Up to 607 there are 202 of these, and two of
  // them, 3 and 6, came before tick 8.
  EXPECT_EQ(countOf("loop"), 200);
  EXPECT_EQ(sprite->frame(), 2);  // 607 frames after the start: 607 % 3 == 1
}

TEST_F(SpriteTest, TimedSequencesShareTheTimeAmongTheirFrames) {
  auto sprite = make(seq({{"count", 3}, {"time", 300}}));
  record(*sprite);
  sprite->play();
  // 300 ms over three frames gives each 100 ms. The change is due exactly at the boundary: nothing
  // yet at 99.9, the next frame at 100.
  const std::pair<double, const char*> steps[] = {
      {0, "began:1"}, {50, ""}, {99.9, ""}, {100, "next:2"}, {199, ""}, {200, "next:3"}, {300, "loop:1"},
  };
  for (const auto& [ms, expected] : steps) {
    SCOPED_TRACE(ms);
    events_.clear();
    Sprite::advanceAll(ms, kFrame);
    std::string got = events_.empty() ? "" : events_[0].substr(0, events_[0].find('@'));
    EXPECT_EQ(got, expected);
    EXPECT_LE(events_.size(), 1u);
  }
}

TEST_F(SpriteTest, LoopCountsAndBounce) {
  struct Case {
    const char* what;
    int count;
    int loopCount;
    bool bounce;
    const char* events;
    int lastFrame;
  };
  // "ended" comes only after the last frame has had its full time, and it repeats that frame's
  // number. A bouncing loop is the way there and back, with a loop event at each turn: three
  // frames take 4 steps a loop, so two loops reach frame 1 at tick 8 and end at tick 9. Turning
  // back at frame 3 shows frame 2 next, not 3 again.
  const Case cases[] = {
      {"one pass", 3, 1, false, "began:1@0 next:2@1 next:3@2 ended:3@3", 3},
      {"two passes", 3, 2, false, "began:1@0 next:2@1 next:3@2 loop:1@3 next:2@4 next:3@5 ended:3@6", 3},
      {"one frame, two passes", 1, 2, false, "began:1@0 loop:1@1 ended:1@2", 1},
      {"bounce once", 3, 1, true, "began:1@0 next:2@1 next:3@2 loop:2@3 next:1@4 ended:1@5", 1},
      {"bounce twice", 3, 2, true,
       "began:1@0 next:2@1 next:3@2 loop:2@3 next:1@4 loop:2@5 next:3@6 loop:2@7 next:1@8 ended:1@9", 1},
      {"bounce with two frames", 2, 1, true, "began:1@0 next:2@1 loop:1@2 ended:1@3", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events_.clear();
    auto sprite =
        make(seq({{"count", c.count}, {"loopCount", c.loopCount}, {"loopDirection", c.bounce ? "bounce" : "forward"}}));
    record(*sprite);
    sprite->play();
    // The longest case ends at tick 9, so the remaining ticks also show that nothing more is sent
    // after the end.
    run(0, 15);
    EXPECT_EQ(joined(), c.events);
    EXPECT_FALSE(sprite->isPlaying());
    EXPECT_EQ(sprite->frame(), c.lastFrame);
    // The stage holds the sprite as well, so it has to be removed here or it would still be there
    // while the next case runs.
    sprite->removeSelf();
  }
}

TEST_F(SpriteTest, PlayAfterTheEndStartsOver) {
  auto sprite = make(seq({{"count", 2}, {"loopCount", 1}}));
  record(*sprite);
  sprite->play();
  run(0, 3);
  ASSERT_EQ(joined(), "began:1@0 next:2@1 ended:2@2");
  events_.clear();
  sprite->play();
  // play() goes back to the first frame at once, without waiting for an advance. The "began" event
  // and the new timing start with the next advance, here at tick 4.
  EXPECT_EQ(sprite->frame(), 1);
  run(4, 7);
  EXPECT_EQ(joined(), "began:1@4 next:2@5 ended:2@6");
}

TEST_F(SpriteTest, SetFramePauseAndPlay) {
  auto sprite = make(seq({{"count", 4}}));
  record(*sprite);
  sprite->play();
  run(0, 1);  // began, next:2

  // Paused: the frame stays however much time passes.
  sprite->pause();
  run(2, 10);
  EXPECT_EQ(sprite->frame(), 2);
  EXPECT_FALSE(sprite->isPlaying());

  // Playing again from the frame shown: "began" first, its full time after that.
  sprite->play();
  run(11, 13);
  EXPECT_EQ(joined(), "began:1@0 next:2@1 began:2@11 next:3@12 next:4@13");

  // setFrame shows the frame at once and gives it a full frame from the next advance.
  events_.clear();
  // Jumping to a frame sends no event of its own. The advance at tick 14 only starts the timing of
  // frame 2, which is why the single event comes at tick 15.
  sprite->setFrame(2);
  EXPECT_EQ(sprite->frame(), 2);
  run(14, 15);
  EXPECT_EQ(joined(), "next:3@15");

  sprite->setFrame(0);
  EXPECT_EQ(sprite->frame(), 1);
  sprite->setFrame(99);
  EXPECT_EQ(sprite->frame(), 4);
  sprite->pause();
  sprite->setFrame(3);
  EXPECT_EQ(sprite->sheetFrame(), 3);
  EXPECT_FALSE(sprite->isPlaying());

  // A play and pause between advances gives no event at all.
  events_.clear();
  // play() itself sends nothing; "began" is sent by the next advance, and by then the sprite is
  // paused again.
  sprite->play();
  sprite->pause();
  run(16, 20);
  EXPECT_TRUE(events_.empty()) << joined();
}

TEST_F(SpriteTest, ListenersThatChangeThePlaybackStopTheCatchUp) {
  auto sprite = make(seq({{"count", 8}}));
  record(*sprite);
  // Added after the recorder, which therefore logs "next:3" before this listener jumps to frame 6.
  // The rest of the catch-up has to be dropped, or the remaining due frames would move the sprite
  // on from 6.
  sprite->addSpriteListener([&](const SpriteEvent& e) {
    if (e.phase == SpritePhase::Next && e.frame == 3) sprite->setFrame(6);
  });
  sprite->play();
  at(0);
  at(5);  // five frames due, but the jump to 6 at frame 3 restarts the timing
  EXPECT_EQ(joined(), "began:1@0 next:2@5 next:3@5");
  EXPECT_EQ(sprite->frame(), 6);
  at(6);  // the timing of frame 6 starts here
  at(7);
  EXPECT_EQ(events_.back(), "next:7@7");

  // Pausing from a listener stops the rest of the jump too.
  events_.clear();
  auto other = make(seq({{"count", 8}}));
  record(*other, "b:");
  other->addSpriteListener([&](const SpriteEvent& e) {
    if (e.phase == SpritePhase::Loop) other->pause();
  });
  // The first sprite is still on the stage and would be advanced too, so it is paused to keep its
  // events out of the count.
  sprite->pause();
  other->play();
  at(10);
  at(30);                                     // twenty frames due
  EXPECT_EQ(events_.size(), 9u) << joined();  // began, 7 x next, loop
  EXPECT_EQ(events_.back(), "b:loop:1@30");
  EXPECT_FALSE(other->isPlaying());
  EXPECT_EQ(other->frame(), 1);
}

TEST_F(SpriteTest, ListenersMayRemoveAndMakeSpritesDuringTheAdvance) {
  // The stage holds the only references: removing a sprite frees it.
  auto token = std::make_shared<int>(0);
  Sprite* doomed = make(seq({{"count", 4}})).get();
  // The function stored in the sprite owns a copy of the token. Once the count is back at 1, the
  // sprite and its fields have really been destroyed, which can be checked without touching the
  // dangling pointer.
  doomed->setField("probe", Value(Function([token](std::span<const Value>) { return Value(); })));
  Sprite* victim = make(seq({{"count", 4}})).get();
  auto survivor = make(seq({{"count", 4}}));
  Ref<Sprite> spawned;

  record(*doomed, "a:");
  record(*victim, "v:");
  record(*survivor, "s:");
  // The sprites advance in the order they were made, so this runs before the victim's turn, and
  // the victim must then be passed over. The listener goes on using its captures after removing
  // its own sprite, so the callable has to stay alive until it returns.
  doomed->addSpriteListener([&](const SpriteEvent& e) {
    if (e.phase != SpritePhase::Next) return;
    victim->removeSelf();  // not yet advanced in this call
    doomed->removeSelf();
    spawned = make(seq({{"count", 4}}));
    record(*spawned, "n:");
    spawned->play();
  });
  doomed->play();
  victim->play();
  survivor->play();
  const std::size_t liveBefore = DisplayObject::liveCount();

  at(0);
  at(3);  // three frames due for each
  // After its removal the doomed sprite sends nothing for its two other due frames, the victim
  // sends nothing at all, and the survivor still gets all three. The sprite made during the call
  // is not advanced until the next one, so its "began" appears at tick 4.
  EXPECT_EQ(joined(), "a:began:1@0 v:began:1@0 s:began:1@0 a:next:2@3 s:next:2@3 s:next:3@3 s:next:4@3");
  EXPECT_EQ(token.use_count(), 1);                        // the doomed sprite is gone
  EXPECT_EQ(DisplayObject::liveCount(), liveBefore - 1);  // two removed, one made
  ASSERT_TRUE(spawned);
  EXPECT_TRUE(spawned->isPlaying());

  events_.clear();
  at(4);
  EXPECT_EQ(joined(), "s:loop:1@4 n:began:1@4");
}

TEST_F(SpriteTest, AdvancedAloneASpriteMayRemoveItself) {
  auto token = std::make_shared<int>(0);
  Sprite* sprite = make(seq({{"count", 4}})).get();  // only the stage holds it
  sprite->setField("probe", Value(Function([token](std::span<const Value>) { return Value(); })));
  record(*sprite);
  sprite->addSpriteListener([sprite](const SpriteEvent& e) {
    if (e.phase == SpritePhase::Next) sprite->removeSelf();
  });
  sprite->play();
  // advance() is called on the sprite directly, without advanceAll around it, so the sprite's last
  // other reference goes while its own method is running. tick_ is not set on this path, which is
  // why both events are logged at tick 0.
  sprite->advance(0, kFrame);
  sprite->advance(3 * kFrame, kFrame);
  EXPECT_EQ(joined(), "began:1@0 next:2@0");
  EXPECT_EQ(token.use_count(), 1);
}

TEST_F(SpriteTest, RemovedSpritesStopAndDropTheirListeners) {
  auto sprite = make(seq({{"count", 4}}));
  record(*sprite);
  sprite->play();
  at(0);
  sprite->removeSelf();
  // The local Ref keeps the object alive after its removal, so the calls below are valid. Playing
  // it again and advancing it, through the stage or directly, must neither send events nor move
  // the frame.
  EXPECT_FALSE(sprite->isPlaying());
  sprite->play();
  at(1);
  at(2);
  sprite->advance(3 * kFrame, kFrame);
  EXPECT_EQ(joined(), "began:1@0");
  EXPECT_EQ(sprite->frame(), 1);
}

TEST_F(SpriteTest, LongJumpsPassEveryFrameOrSkipWholeLoops) {
  // A jump of 10 frames on a 4-frame loop: every frame passed gives its event.
  auto sprite = make(seq({{"count", 4}}));
  record(*sprite);
  sprite->play();
  at(0);
  events_.clear();
  at(10);
  EXPECT_EQ(joined(),
            "next:2@10 next:3@10 next:4@10 loop:1@10 next:2@10 next:3@10 next:4@10 loop:1@10 next:2@10 next:3@10");

  // Ten seconds at once: still every event.
  events_.clear();
  at(10 + 600);
  EXPECT_EQ(events_.size(), 600u);
  // The sprite is now 610 frames from its start. Loops fall on multiples of 4, 152 up to there
  // less the two at 4 and 8 already seen, and 610 % 4 = 2 is the third frame.
  EXPECT_EQ(countOf("loop"), 150);
  EXPECT_EQ(sprite->frame(), 3);

  // Ten million frames: whole loops are skipped, but the sprite lands on the
  // frame the time calls for and keeps the timing.
  events_.clear();
  at(10 + 600 + 10'000'001);
  // The position is now 10'000'611, and its remainder by 4 is 3, the fourth frame. One tick later
  // it is 0 again, so the next event has to be a loop; that shows the skipping kept the count
  // exact.
  EXPECT_EQ(sprite->frame(), 4);
  EXPECT_GT(events_.size(), 0u);
  EXPECT_LT(events_.size(), 5000u);
  EXPECT_EQ(events_.back(), "next:4@" + std::to_string(tick_));
  events_.clear();
  at(10 + 600 + 10'000'002);
  EXPECT_EQ(joined(), "loop:1@" + std::to_string(tick_));

  // A time far beyond any frame count neither hangs nor leaves the sequence.
  Sprite::advanceAll(1e300, kFrame);
  // A frame count worked out from such a time fits no integer type, and converting it unchecked
  // would be undefined in C++. So only the range is checked, not a particular frame.
  EXPECT_GE(sprite->frame(), 1);
  EXPECT_LE(sprite->frame(), 4);
  EXPECT_TRUE(sprite->isPlaying());
}

TEST_F(SpriteTest, LongJumpsStillEndAndBounce) {
  auto counted = make(seq({{"count", 4}, {"loopCount", 1000}}));
  record(*counted, "c:");
  auto bouncing = make(seq({{"count", 3}, {"loopDirection", "bounce"}}));
  record(*bouncing, "b:");
  // The counted sprite was made first and so advances first, which lets the check on the last
  // event below refer to the bouncing one. Its 1000 loops of 4 frames are over after 4000 ticks,
  // long before the jump lands.
  counted->play();
  bouncing->play();
  at(0);
  events_.clear();
  // The counted sprite runs out of loops; the bouncing one (cycle 1 2 3 2) is at
  // position 10'000'003 % 4 == 3 of its cycle: it has just turned round at 3.
  at(10'000'003);
  EXPECT_FALSE(counted->isPlaying());
  EXPECT_EQ(counted->frame(), 4);
  EXPECT_EQ(countOf("c:ended"), 1);
  EXPECT_EQ(events_.back(), "b:loop:2@" + std::to_string(tick_));
  EXPECT_LT(events_.size(), 10000u);
  EXPECT_EQ(bouncing->frame(), 2);
  events_.clear();
  // The cycle goes on as if nothing had been skipped: position 0 is frame 1, reached with "next",
  // and the turn after it gives "loop" on frame 2. The counted sprite has ended and stays silent.
  run(10'000'004, 10'000'005);
  EXPECT_EQ(joined(), "b:next:1@10000004 b:loop:2@10000005");
}
