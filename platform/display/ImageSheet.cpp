// Image loading (SDL2_image, decoded to RGBA32 surfaces and cached by path), image
// sheets cut into frame rectangles, images cut from a sheet, and sprites that play
// frame sequences. Leans on the display tree for placement and on files for paths.
#include "quarrow_platform/display/ImageSheet.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/display/PictureHeader.hpp"
#include "quarrow_platform/files/Files.hpp"

namespace platform {

// ---- Images -------------------------------------------------------------------

ImageData::~ImageData() {
  if (surface) SDL_FreeSurface(surface);
}

namespace images {

namespace {

std::atomic<std::uint64_t> gNextImageId{1};

struct Cache {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const ImageData>> byPath;
};

Cache& cache() {
  static Cache c;
  return c;
}

std::string inQuotes(std::string_view text) {
  std::string quoted;  // appended piece by piece: g++ 12 -O3 warns falsely on "\"" + std::string
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

// ---- Picture headers (display/PictureHeader.hpp) --------------------------------

// Reads the header through SDL's file, which the decoder then reads on.
struct SdlReader {
  SDL_RWops* in;
  bool read(unsigned char* into, std::size_t count) { return SDL_RWread(in, into, 1, count) == count; }
  bool skip(long count) { return SDL_RWseek(in, count, RW_SEEK_CUR) >= 0; }
};

// The scans of a JPEG stream (start-of-scan markers up to the end of the picture),
// counted up to `most` + 1 without decoding anything: marker segments are skipped by
// their length, and a scan's coded data runs to the next marker that is neither a
// stuffed zero nor a restart. Leaves `in` anywhere.
int jpegScans(SDL_RWops* in, int most) {
  unsigned char buffer[65536];
  std::size_t have = 0, at = 0;
  auto next = [&](unsigned char& byte) {
    if (at == have) {
      have = SDL_RWread(in, buffer, 1, sizeof buffer);
      at = 0;
      if (have == 0) return false;
    }
    byte = buffer[at++];
    return true;
  };
  auto skip = [&](std::size_t count) {
    while (count > 0) {
      unsigned char byte;
      if (!next(byte)) return false;
      --count;
    }
    return true;
  };
  int scans = 0;
  unsigned char byte = 0;
  if (!next(byte) || byte != 0xFF || !next(byte) || byte != 0xD8) return 0;
  bool haveMarker = false;  // the byte after an 0xFF that ended a scan's data
  unsigned char marker = 0;
  for (;;) {
    if (!haveMarker) {
      if (!next(byte) || byte != 0xFF) return scans;
      do
        if (!next(marker)) return scans;
      while (marker == 0xFF);
    }
    haveMarker = false;
    if (marker == 0xD9) return scans;                                    // end of the picture
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length follows
    unsigned char high, low;
    if (!next(high) || !next(low)) return scans;
    const std::size_t length = std::size_t{high} << 8 | low;
    if (length < 2 || !skip(length - 2)) return scans;
    if (marker != 0xDA) continue;
    if (++scans > most) return scans;
    // The coded data, to the next marker.
    for (;;) {
      if (!next(byte)) return scans;
      if (byte != 0xFF) continue;
      do
        if (!next(marker)) return scans;
      while (marker == 0xFF);
      if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) continue;
      haveMarker = true;
      break;
    }
  }
}

// What the header of the file `in` is open on says: the format and the size.
// Leaves `in` at its start.
struct Header {
  SDL_Surface* (*decode)(SDL_RWops*) = nullptr;  // the format's own decoder, nothing else
  PictureSize size;
};

std::optional<Header> readHeader(SDL_RWops* in) {
  SdlReader reader{in};
  std::optional<PictureSize> size;
  SDL_Surface* (*decode)(SDL_RWops*) = nullptr;
  switch (header::formatOf(reader, [in] { return SDL_RWseek(in, 0, RW_SEEK_SET) == 0; })) {
    case header::Format::Png:
      size = header::pngSize(reader);
      decode = IMG_LoadPNG_RW;
      break;
    case header::Format::Jpeg:
      size = header::jpegSize(reader);
      decode = IMG_LoadJPG_RW;
      break;
    case header::Format::Bmp:
      size = header::bmpSize(reader);
      decode = IMG_LoadBMP_RW;
      break;
    case header::Format::Other: break;
  }
  SDL_RWseek(in, 0, RW_SEEK_SET);
  if (!size) return std::nullopt;
  return Header{decode, *size};
}

}  // namespace

std::shared_ptr<const ImageData> load(std::string_view path) {
  const std::string resolved = files::pathIn(path).lexically_normal().string();
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  if (auto it = c.byPath.find(resolved); it != c.byPath.end()) return it->second;

  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(resolved, ec)) {
    console::writeLine("Image not found: " + inQuotes(resolved));
    return nullptr;
  }
  // The header is read first, from the same open file the decoder then reads.
  SDL_RWops* in = SDL_RWFromFile(resolved.c_str(), "rb");
  if (!in) {
    console::writeLine("Image could not be read: " + inQuotes(resolved) + " (" + SDL_GetError() + ")");
    return nullptr;
  }
  const std::optional<Header> header = readHeader(in);
  if (!header) {
    SDL_RWclose(in);
    console::writeLine("Image could not be read: " + inQuotes(resolved) +
                       " (not a PNG, JPEG or BMP picture, or its header is cut short)");
    return nullptr;
  }
  if (std::string problem = sizeProblem(header->size); !problem.empty()) {
    SDL_RWclose(in);
    console::writeLine("Image refused: " + inQuotes(resolved) + " is " + problem);
    return nullptr;
  }
  if (header->decode == IMG_LoadJPG_RW) {
    const int scans = jpegScans(in, kMaxJpegScans);
    if (scans > kMaxJpegScans || SDL_RWseek(in, 0, RW_SEEK_SET) != 0) {
      SDL_RWclose(in);
      console::writeLine("Image refused: " + inQuotes(resolved) + " holds more than " + std::to_string(kMaxJpegScans) +
                         " scans; a JPEG picture may have at most " + std::to_string(kMaxJpegScans));
      return nullptr;
    }
  }
  // Decoded by the decoder of the format read, never by one that guesses: a file
  // that starts as a JPEG may hold text another decoder takes for its own.
  SDL_Surface* decoded = header->decode(in);
  SDL_RWclose(in);
  if (!decoded) {
    console::writeLine("Image could not be read: " + inQuotes(resolved) + " (" + IMG_GetError() + ")");
    return nullptr;
  }
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(decoded);
  if (!rgba) {
    console::writeLine("Image could not be read: " + inQuotes(resolved) + " (" + SDL_GetError() + ")");
    return nullptr;
  }
  auto data = std::make_shared<ImageData>();
  data->path = resolved;
  data->width = rgba->w;
  data->height = rgba->h;
  data->surface = rgba;
  data->id = gNextImageId.fetch_add(1);
  c.byPath.emplace(resolved, data);
  return data;
}

std::shared_ptr<const ImageData> fromSurface(SDL_Surface* rgba, std::string name) {
  if (!rgba) return nullptr;
  auto data = std::make_shared<ImageData>();
  data->path = std::move(name);
  data->width = rgba->w;
  data->height = rgba->h;
  data->surface = rgba;
  data->id = gNextImageId.fetch_add(1);
  return data;
}

void clearCache() {
  Cache& c = cache();
  std::unordered_map<std::string, std::shared_ptr<const ImageData>> dropped;
  {
    std::lock_guard lock(c.mutex);
    dropped.swap(c.byPath);
  }
  // The surfaces are freed here, outside the lock.
}

}  // namespace images

// ---- Image sheets -------------------------------------------------------------

namespace {

// A number from a table field, or `fallback` when it is absent or not finite.
double numberField(const Value& table, std::string_view key, double fallback) {
  Value v = table.get(Value(key));
  if (!v.isNumber() || !std::isfinite(v.asNumber())) return fallback;
  return v.asNumber();
}

// Rounds to an int, saturating at the int range.
int toInt(double d) {
  if (std::isnan(d)) return 0;
  d = std::round(d);
  if (d >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (d <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(d);
}

// More frames than any sheet has; a larger count is a mistake that must not eat memory.
constexpr long long kMaxGridFrames = 1 << 16;

std::string sheetLabel(std::string_view path) { return "Image sheet \"" + std::string(path) + "\""; }

}  // namespace

std::shared_ptr<ImageSheet> ImageSheet::fromFrames(std::string_view path, std::vector<FrameRect> frames) {
  if (frames.empty()) {
    console::writeLine(sheetLabel(path) + ": no frames");
    return nullptr;
  }
  auto image = images::load(path);
  if (!image) return nullptr;
  auto sheet = std::make_shared<ImageSheet>();
  sheet->image_ = std::move(image);
  sheet->frames_ = std::move(frames);
  return sheet;
}

std::shared_ptr<ImageSheet> ImageSheet::fromImage(std::shared_ptr<const ImageData> image,
                                                  std::vector<FrameRect> frames) {
  if (!image) return nullptr;
  if (frames.empty()) {
    console::writeLine(sheetLabel(image->path) + ": no frames");
    return nullptr;
  }
  auto sheet = std::make_shared<ImageSheet>();
  sheet->image_ = std::move(image);
  sheet->frames_ = std::move(frames);
  return sheet;
}

std::shared_ptr<ImageSheet> ImageSheet::fromGrid(std::string_view path, int frameWidth, int frameHeight, int numFrames,
                                                 int margin, int spacing) {
  if (frameWidth <= 0 || frameHeight <= 0) {
    console::writeLine(sheetLabel(path) + ": frame width and height must be positive (got " +
                       std::to_string(frameWidth) + " x " + std::to_string(frameHeight) + ")");
    return nullptr;
  }
  margin = std::max(margin, 0);
  spacing = std::max(spacing, 0);
  numFrames = std::max(numFrames, 0);
  auto image = images::load(path);
  if (!image) return nullptr;

  // How many frames fit along an edge of `size` pixels (64-bit: margins may be large).
  auto fitting = [&](long long size, long long frame) -> long long {
    long long room = size - 2LL * margin + spacing;
    return room < frame + spacing ? 0 : room / (frame + spacing);
  };
  const long long columns = fitting(image->width, frameWidth);
  const long long rows = fitting(image->height, frameHeight);
  long long count = numFrames > 0 ? numFrames : columns * rows;
  if (count > kMaxGridFrames) {
    console::writeLine(sheetLabel(path) + ": " + std::to_string(count) + " frames asked for; kept to the first " +
                       std::to_string(kMaxGridFrames));
    count = kMaxGridFrames;
  }
  if (count == 0) {
    console::writeLine(sheetLabel(path) + ": no " + std::to_string(frameWidth) + " x " + std::to_string(frameHeight) +
                       " frame fits in the " + std::to_string(image->width) + " x " + std::to_string(image->height) +
                       " image");
    return nullptr;
  }
  // More frames than fit continue the grid's rows past the image's bottom edge
  // (the renderer clips), as a sheet that was cut too short would.
  const long long perRow = std::max<long long>(columns, 1);
  std::vector<FrameRect> frames;
  frames.reserve(static_cast<std::size_t>(count));
  for (long long i = 0; i < count; ++i) {
    long long col = i % perRow, row = i / perRow;
    long long x = margin + col * (frameWidth + spacing);
    long long y = margin + row * (frameHeight + spacing);
    frames.push_back({static_cast<int>(std::min<long long>(x, INT_MAX)),
                      static_cast<int>(std::min<long long>(y, INT_MAX)), frameWidth, frameHeight});
  }
  auto sheet = std::make_shared<ImageSheet>();
  sheet->image_ = std::move(image);
  sheet->frames_ = std::move(frames);
  return sheet;
}

std::shared_ptr<ImageSheet> ImageSheet::fromOptions(std::string_view path, const Value& options) {
  if (!options.isTable()) {
    console::writeLine(sheetLabel(path) + ": the options must be a table");
    return nullptr;
  }
  Value list = options.get("frames");
  if (list.isTable()) {
    std::vector<FrameRect> frames;
    const std::size_t n = list.length();
    frames.reserve(n);
    for (std::size_t i = 1; i <= n; ++i) {
      Value f = list.get(Value(static_cast<double>(i)));
      if (!f.isTable()) {
        console::writeLine(sheetLabel(path) + ": frame " + std::to_string(i) + " is not a table; left out");
        continue;
      }
      frames.push_back({toInt(numberField(f, "x", 0)), toInt(numberField(f, "y", 0)), toInt(numberField(f, "width", 0)),
                        toInt(numberField(f, "height", 0))});
    }
    return fromFrames(path, std::move(frames));
  }
  return fromGrid(path, toInt(numberField(options, "width", 0)), toInt(numberField(options, "height", 0)),
                  toInt(numberField(options, "numFrames", 0)), toInt(numberField(options, "border", 0)),
                  toInt(numberField(options, "spacing", 0)));
}

// ---- Sequences ----------------------------------------------------------------

SpriteSequence SpriteSequence::fromValue(const Value& table, int sheetFrames) {
  SpriteSequence seq;
  const int last = std::max(sheetFrames, 1);
  auto clampFrame = [last](double d) { return toInt(std::clamp(d, 1.0, static_cast<double>(last))); };

  Value name = table.get("name");
  seq.name = name.isText() ? std::string(name.asText()) : std::string("default");

  Value list = table.get("frames");
  if (list.isTable()) {
    const std::size_t n = list.length();
    seq.frames.reserve(n);
    for (std::size_t i = 1; i <= n; ++i) {
      Value f = list.get(Value(static_cast<double>(i)));
      if (f.isNumber() && !std::isnan(f.asNumber())) seq.frames.push_back(clampFrame(f.asNumber()));
    }
  } else {
    const int start = clampFrame(numberField(table, "start", 1));
    const double rest = static_cast<double>(last - start + 1);
    const int count = toInt(std::clamp(numberField(table, "count", rest), 1.0, rest));
    seq.frames.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) seq.frames.push_back(start + i);
  }
  if (seq.frames.empty()) seq.frames.push_back(1);

  seq.time = std::max(numberField(table, "time", 0), 0.0);
  seq.loopCount = toInt(std::max(numberField(table, "loopCount", 0), 0.0));
  Value direction = table.get("loopDirection");
  seq.bounce = direction.isText() && direction.asText() == "bounce";
  return seq;
}

// ---- Sprites ------------------------------------------------------------------

namespace {

// Sprites not yet removed, in the order they were made (so advanceAll is
// deterministic). Never destroyed: sprites held by static objects may outlive it.
std::vector<Sprite*>& liveSprites() {
  static auto* sprites = new std::vector<Sprite*>();
  return *sprites;
}

void forget(Sprite* sprite) {
  auto& all = liveSprites();
  auto it = std::find(all.begin(), all.end(), sprite);
  if (it != all.end()) all.erase(it);
}

// A jump in time longer than this many frames skips whole loops (without their
// events) so that one advance stays short.
constexpr double kMaxStepsPerAdvance = 1024;

}  // namespace

Sprite::Sprite() { liveSprites().push_back(this); }

Sprite::~Sprite() { forget(this); }

void Sprite::onRemoved() {
  forget(this);
  listeners_.clear();
  playing_ = false;
  beganPending_ = false;
}

void Sprite::setSize(double w, double h) {
  w_ = std::isnan(w) || w < 0 ? 0 : w;
  h_ = std::isnan(h) || h < 0 ? 0 : h;
}

void Sprite::setSequence(std::string_view name) {
  for (std::size_t i = 0; i < sequences_.size(); ++i) {
    if (sequences_[i].name != name) continue;
    current_ = i;
    frame_ = 1;
    direction_ = 1;
    loopsDone_ = 0;
    playing_ = false;
    beganPending_ = false;
    ended_ = false;
    timed_ = false;
    ++changes_;
    return;
  }
  console::writeLine("sprite:setSequence: no sequence named \"" + std::string(name) + "\"");
}

void Sprite::setFrame(int frame) {
  frame_ = std::clamp(frame, 1, numFrames());
  timed_ = false;
  ended_ = false;
  ++changes_;
}

void Sprite::play() {
  if (playing_ || removed()) return;
  if (ended_) {
    frame_ = 1;
    direction_ = 1;
    loopsDone_ = 0;
    ended_ = false;
  }
  playing_ = true;
  beganPending_ = true;
  timed_ = false;
  ++changes_;
}

void Sprite::pause() {
  if (!playing_) return;
  playing_ = false;
  beganPending_ = false;
  ++changes_;
}

ListenerId Sprite::addSpriteListener(SpriteListener listener) {
  ListenerId id = nextListenerId();
  if (!removed()) listeners_.emplace_back(id, std::move(listener));
  return id;
}

bool Sprite::removeSpriteListener(ListenerId id) {
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const auto& e) { return e.first == id; });
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

void Sprite::emit(SpritePhase phase) {
  if (listeners_.empty()) return;
  // A copy: listeners may add or remove listeners, or remove the sprite.
  auto calls = listeners_;
  SpriteEvent event{phase, this, frame_};
  for (auto& [id, fn] : calls) {
    if (removed()) break;
    ListenerId wanted = id;
    bool stillThere =
        std::any_of(listeners_.begin(), listeners_.end(), [wanted](const auto& e) { return e.first == wanted; });
    if (stillThere) fn(event);
  }
}

double Sprite::frameDuration(double frameMs) const {
  const SpriteSequence& seq = sequence();
  double d = seq.time > 0 ? seq.time / static_cast<double>(seq.frames.size()) : frameMs;
  if (!(d > 0) || !std::isfinite(d)) d = 1000.0 / 60;
  return d;
}

bool Sprite::step() {
  const SpriteSequence& seq = sequence();
  const int n = numFrames();
  const std::uint64_t before = changes_;
  // A finished loop: the sprite either ends (stopped where it is) or goes on.
  auto loopDone = [&]() {
    if (seq.loopCount <= 0) return false;
    if (++loopsDone_ < seq.loopCount) return false;
    playing_ = false;
    ended_ = true;
    emit(SpritePhase::Ended);
    return true;
  };
  SpritePhase phase = SpritePhase::Next;
  if (seq.bounce && n > 1) {
    int next = frame_ + direction_;
    if (next >= 1 && next <= n) {
      frame_ = next;
    } else if (direction_ > 0) {  // turns round at the last frame
      direction_ = -1;
      frame_ = n - 1;
      phase = SpritePhase::Loop;
    } else {  // back at the first frame: one loop there and back is done
      if (loopDone()) return false;
      direction_ = 1;
      frame_ = 2;
      phase = SpritePhase::Loop;
    }
  } else if (frame_ < n) {
    ++frame_;
  } else {
    if (loopDone()) return false;
    frame_ = 1;
    phase = SpritePhase::Loop;
  }
  emit(phase);
  return playing_ && !removed() && changes_ == before;
}

void Sprite::advance(double nowMs, double frameMs) {
  if (!playing_ || removed() || !std::isfinite(nowMs)) return;
  Ref<Sprite> keep(this);  // a listener may drop the last other reference
  if (!timed_) {
    timed_ = true;
    frameStart_ = nowMs;
    if (beganPending_) {
      beganPending_ = false;
      emit(SpritePhase::Began);
    }
    return;
  }
  const double d = frameDuration(frameMs);
  // A little slack so that frame times summed up in floating point still land on
  // the frame they were meant for.
  const double slack = 1e-9 * std::max(1.0, std::abs(nowMs));
  double steps = std::floor((nowMs - frameStart_ + slack) / d);
  if (!(steps >= 1)) return;
  frameStart_ += steps * d;

  const SpriteSequence& seq = sequence();
  const int n = numFrames();
  const bool bouncing = seq.bounce && n > 1;
  const double cycle = bouncing ? 2.0 * (n - 1) : n;
  // Whole loops bring the sprite back to the same frame and direction, so a long
  // jump drops them (and their events) and steps through the rest.
  if (steps > kMaxStepsPerAdvance) {
    const double excess = steps - kMaxStepsPerAdvance;
    if (seq.loopCount > 0) {
      // The last loop (and its "ended") is always stepped through.
      double loops = std::min(std::floor(excess / cycle), static_cast<double>(seq.loopCount - loopsDone_ - 1));
      if (loops > 0) {
        loopsDone_ += static_cast<int>(loops);
        steps -= loops * cycle;
      }
    } else {
      steps = kMaxStepsPerAdvance + std::fmod(excess, cycle);
    }
  }
  // Stops at the end of the loops, so `steps` may stay huge for a counted sequence.
  while (steps >= 1) {
    if (!step()) return;
    steps -= 1;
  }
}

void Sprite::advanceAll(double nowMs, double frameMs) {
  // Sprites made or removed by listeners during the advance must not disturb the
  // walk: take references to the ones playing now, skip those removed meanwhile.
  std::vector<Ref<Sprite>> playing;
  for (Sprite* s : liveSprites())
    if (s->playing_) playing.emplace_back(s);
  for (const Ref<Sprite>& s : playing)
    if (!s->removed()) s->advance(nowMs, frameMs);
}

bool Sprite::anyPlaying() {
  return std::any_of(liveSprites().begin(), liveSprites().end(), [](const Sprite* s) { return s->playing_; });
}

bool Sprite::getOwnField(std::string_view name, Value& out) const {
  if (name == "frame") {
    out = frame_;
    return true;
  }
  if (name == "numFrames") {
    out = numFrames();
    return true;
  }
  if (name == "isPlaying") {
    out = playing_;
    return true;
  }
  if (name == "sequence") {
    out = Value(sequence().name);
    return true;
  }
  return DisplayObject::getOwnField(name, out);
}

Ref<Sprite> newSpriteImpl(Group* parent, std::shared_ptr<ImageSheet> sheet, std::vector<SpriteSequence> sequences) {
  Ref<Sprite> sprite(new Sprite());
  const int sheetFrames = sheet->frameCount();
  if (sequences.empty()) sequences.push_back(SpriteSequence::fromValue(Value(), sheetFrames));
  sprite->sheet_ = std::move(sheet);
  sprite->sequences_ = std::move(sequences);
  const FrameRect& first = sprite->sheet_->frame(sprite->sheetFrame());
  sprite->setSize(first.width, first.height);
  (parent ? parent : &Stage::current())->insert(sprite);
  return sprite;
}

// ---- Factories ----------------------------------------------------------------

namespace display {

Ref<Image> newImageRect(Group* parent, const std::shared_ptr<ImageSheet>& sheet, int frame, double width,
                        double height) {
  Ref<Image> image(new Image());
  if (!sheet) {
    console::writeLine("display.newImageRect: no image sheet (frame " + std::to_string(frame) + ")");
    image->setSize(width, height);
  } else if (frame < 1 || frame > sheet->frameCount()) {
    console::writeLine("display.newImageRect: frame " + std::to_string(frame) + " is not in the image sheet (1.." +
                       std::to_string(sheet->frameCount()) + ")");
    image->setSize(width, height);
  } else {
    const FrameRect& r = sheet->frame(frame);
    image->setImage(sheet->image(), Image::Source{r.x, r.y, r.width, r.height});
    image->setFilter(Image::Filter::Nearest);  // a tile: sharp, and seamless beside its neighbours
    image->setSize(width > 0 ? width : r.width, height > 0 ? height : r.height);
  }
  (parent ? parent : &Stage::current())->insert(image);
  return image;
}

Ref<Image> newImageRect(Group* parent, const std::shared_ptr<const ImageData>& picture, double width, double height) {
  Ref<Image> image(new Image());
  if (picture) image->setImage(picture, Image::Source{0, 0, picture->width, picture->height});
  image->setSize(width, height);
  (parent ? parent : &Stage::current())->insert(image);
  return image;
}

Ref<Sprite> newSprite(Group* parent, const std::shared_ptr<ImageSheet>& sheet, const Value& sequenceData) {
  if (!sheet) return nullptr;
  std::vector<SpriteSequence> sequences;
  const int sheetFrames = sheet->frameCount();
  // A list of sequence tables, or one sequence table.
  if (sequenceData.isTable() && sequenceData.length() > 0 && sequenceData.get(Value(1)).isTable()) {
    for (std::size_t i = 1; i <= sequenceData.length(); ++i) {
      Value s = sequenceData.get(Value(static_cast<double>(i)));
      if (s.isTable()) sequences.push_back(SpriteSequence::fromValue(s, sheetFrames));
    }
  } else {
    sequences.push_back(SpriteSequence::fromValue(sequenceData, sheetFrames));
  }
  return newSpriteImpl(parent, sheet, std::move(sequences));
}

}  // namespace display

}  // namespace platform
