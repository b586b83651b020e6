// Images loaded from files, image sheets (one image cut into frame rectangles),
// images cut from a sheet, and sprites that play frame sequences from a sheet.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarrow_platform/display/Display.hpp"

struct SDL_Surface;

namespace platform {

// Decoded pixels of one image file, shared by every object that shows it.
struct ImageData {
  std::string path;  // as resolved
  int width = 0;
  int height = 0;
  SDL_Surface* surface = nullptr;  // RGBA32; owned
  std::uint64_t id = 0;            // unique per loaded image (renderers cache by it)
  ImageData() = default;
  ImageData(const ImageData&) = delete;
  ImageData& operator=(const ImageData&) = delete;
  ~ImageData();
};

namespace images {

// The largest picture decoded: at most kMaxSide pixels a side and kMaxPixels in
// all (256 MB as RGBA). A file's header gives its size before anything is decoded,
// so a small file that claims a huge picture costs nothing.
inline constexpr int kMaxSide = 16384;
inline constexpr long long kMaxPixels = 1LL << 26;  // 67,108,864
// The most scans a JPEG picture may hold: a progressive decoder goes over the whole
// picture once per scan, so a small file repeating one scan costs as much as a
// picture that many times its size. A real progressive picture has about ten.
inline constexpr int kMaxJpegScans = 16;

struct PictureSize {
  int width = 0;
  int height = 0;
};

// The size a PNG, JPEG or BMP file declares in its header, read without decoding.
// Relative paths are looked up in the resource directory. Absent when the file
// cannot be opened, is of none of these formats, or its header is cut short.
std::optional<PictureSize> probeSize(std::string_view path);
// Empty when a picture of this size may be decoded, else why not (for messages):
// "20000 x 20000 pixels; a picture may have at most 16384 a side and 67108864 in all".
std::string sizeProblem(PictureSize size);

// Loads (once per resolved path) a PNG, JPEG or BMP. Relative paths are
// looked up in the resource directory. A missing or unreadable file, one of
// another format, and a picture past the limits above write one console line
// naming it and give null; a picture past the limits is never decoded.
std::shared_ptr<const ImageData> load(std::string_view path);
// Forgets the cache (images still shown stay alive through their objects).
void clearCache();
// An image made in memory (a picture drawn by the renderer): takes the RGBA32
// surface. Not cached; `name` is only for messages.
std::shared_ptr<const ImageData> fromSurface(SDL_Surface* rgba, std::string name);
}  // namespace images

struct FrameRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// One image cut into frames (1-based frame numbers).
class ImageSheet {
 public:
  // Frames given as rectangles. Null (and a console line) when the image cannot
  // be loaded.
  static std::shared_ptr<ImageSheet> fromFrames(std::string_view path, std::vector<FrameRect> frames);
  // Frames of a picture already loaded or made (images::load, images::fromSurface).
  // Null (and a console line) without a picture or frames.
  static std::shared_ptr<ImageSheet> fromImage(std::shared_ptr<const ImageData> image, std::vector<FrameRect> frames);
  // A grid of equal frames, left to right and top to bottom, `numFrames` of them
  // (0: as many as fit). `margin` is the border around the grid, `spacing` the gap.
  static std::shared_ptr<ImageSheet> fromGrid(std::string_view path, int frameWidth, int frameHeight, int numFrames = 0,
                                              int margin = 0, int spacing = 0);
  // From a table {frames = {{x=, y=, width=, height=}, ...}} or
  // {width=, height=, numFrames=, border=, spacing=}.
  // A sheet always has at least one frame: options that give none, or a frame
  // size that is not positive, write a console line and give null.
  static std::shared_ptr<ImageSheet> fromOptions(std::string_view path, const Value& options);

  const std::shared_ptr<const ImageData>& image() const { return image_; }
  int frameCount() const { return static_cast<int>(frames_.size()); }
  const FrameRect& frame(int number) const { return frames_.at(static_cast<std::size_t>(number - 1)); }
  const std::vector<FrameRect>& frames() const { return frames_; }

 private:
  std::shared_ptr<const ImageData> image_;
  std::vector<FrameRect> frames_;
};

// A named frame sequence: either `start` and `count` (consecutive frames) or an
// explicit `frames` list; `time` is the duration of one pass in ms (absent: one
// display frame per frame); `loopCount` 0 plays forever.
struct SpriteSequence {
  std::string name;
  std::vector<int> frames;  // sheet frame numbers, in playing order
  double time = 0;          // 0: one display frame per sprite frame
  int loopCount = 0;
  bool bounce = false;  // loopDirection "bounce"
  // From {name=, start=, count=, frames={...}, time=, loopCount=, loopDirection=}.
  // Invalid entries are clamped to the sheet; an empty result uses frame 1.
  // Without `count` a sequence runs from `start` to the sheet's last frame; an
  // absent name reads "default".
  static SpriteSequence fromValue(const Value& table, int sheetFrames);
};

// Playback: "began" comes at the first advance after play(); each frame change
// gives "next", except a wrap to the first frame (or, with bounce, a turn at
// either end), which gives "loop". A bounce loop is there and back. When
// `loopCount` loops are done the sprite stops on the frame it shows and gives
// "ended"; play() after that starts again from the first frame.
class Sprite : public DisplayObject {
 public:
  ~Sprite() override;
  ObjectKind kind() const override { return ObjectKind::Sprite; }
  const std::shared_ptr<ImageSheet>& sheet() const { return sheet_; }
  double width() const override { return w_; }
  double height() const override { return h_; }
  void setSize(double w, double h);

  // Sequences and playback. Frames here are positions in the current sequence (1-based).
  const std::vector<SpriteSequence>& sequences() const { return sequences_; }
  const SpriteSequence& sequence() const { return sequences_[current_]; }
  void setSequence(std::string_view name);  // shows its first frame, stopped; unknown names keep the current one
  int frame() const { return frame_; }
  int numFrames() const { return static_cast<int>(sequence().frames.size()); }
  int sheetFrame() const { return sequence().frames[static_cast<std::size_t>(frame_ - 1)]; }
  void setFrame(int frame);  // clamped; restarts the timing of the frame
  void play();               // from the frame shown
  void pause();
  bool isPlaying() const { return playing_; }
  // Called on every playback event (began, next frame, loop, ended).
  ListenerId addSpriteListener(SpriteListener listener);
  bool removeSpriteListener(ListenerId id);

  // Moves every playing sprite on to the clock time `nowMs`; `frameMs` is the
  // display frame's length (for sequences without a time). The runtime calls it.
  static void advanceAll(double nowMs, double frameMs);
  // Whether any sprite is playing (a frame then has something to move).
  static bool anyPlaying();
  void advance(double nowMs, double frameMs);

  // Multiplies the frames' colours (white: unchanged), as an image's tint does.
  const Color& tint() const { return tint_; }
  void setTint(Color c) { tint_ = c; }

 protected:
  bool getOwnField(std::string_view name, Value& out) const override;  // "frame", "numFrames", "isPlaying", "sequence"
  void setSizeField(double w, double h) override { setSize(w, h); }
  void onRemoved() override;

 private:
  friend Ref<Sprite> newSpriteImpl(Group*, std::shared_ptr<ImageSheet>, std::vector<SpriteSequence>);
  Sprite();
  void emit(SpritePhase phase);
  double frameDuration(double frameMs) const;
  bool step();  // one frame on; false when playback stopped or was changed by a listener
  std::shared_ptr<ImageSheet> sheet_;
  Color tint_{1, 1, 1, 1};
  std::vector<SpriteSequence> sequences_;
  std::size_t current_ = 0;
  int frame_ = 1;
  int loopsDone_ = 0;
  int direction_ = 1;
  bool playing_ = false;
  bool beganPending_ = false;
  bool ended_ = false;         // stopped by the end of its loops (play() starts over)
  std::uint64_t changes_ = 0;  // bumped by play/pause/setFrame/setSequence (a listener may call them)
  bool timed_ = false;         // frameStart_ is set (else it is set at the next advance)
  double frameStart_ = 0;      // clock time the shown frame started
  double w_ = 0, h_ = 0;
  std::vector<std::pair<ListenerId, SpriteListener>> listeners_;
};

namespace display {
// Frame `frame` (1-based) of a sheet, drawn at the given size (its frame size when 0),
// with the Nearest filter.
// A whole picture already in memory (images::fromSurface, Renderer::snapshot),
// drawn at the given size; null draws the placeholder.
Ref<Image> newImageRect(Group* parent, const std::shared_ptr<const ImageData>& picture, double width, double height);
Ref<Image> newImageRect(Group* parent, const std::shared_ptr<ImageSheet>& sheet, int frame, double width = 0,
                        double height = 0);
// A sprite from a sheet and one sequence table or a list of them (the first is
// current). Shows the sequence's first frame, not playing. Null sheet: null.
Ref<Sprite> newSprite(Group* parent, const std::shared_ptr<ImageSheet>& sheet, const Value& sequenceData);
}  // namespace display

}  // namespace platform
