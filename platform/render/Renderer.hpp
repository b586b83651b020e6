// Draws the display tree with SDL2, into a resizable window or headless into an
// offscreen surface with the same drawing code. The content area is stretched to
// the output by independent x and y factors (no letter-boxing). Frames can be
// read back as pixels and written as PNG.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quarrow_platform/display/Display.hpp"
#include "quarrow_platform/text/Fonts.hpp"

struct SDL_Renderer;
struct SDL_Window;

namespace platform {

class Renderer {
 public:
  // Offscreen, `width` x `height` pixels. Never fails for a positive size.
  static std::unique_ptr<Renderer> headless(int width, int height);
  // A resizable window, hardware accelerated where available (software otherwise).
  // Null, with a console line, when no video device can be opened.
  static std::unique_ptr<Renderer> window(std::string_view title, int width, int height);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  bool isWindow() const;
  // Output size in pixels (a window's current drawable size).
  int outputWidth() const;
  int outputHeight() const;
  void setBackground(Color c);
  // Off: every scaled image is sampled nearest, whatever filter it asks for (a picture
  // to hold against drawings made without smoothing). On by default.
  void setSmoothing(bool on);
  // SDL's software renderer copies an unscaled image laid out as the frame is with a
  // fast blend that divides by 256: where see-through edges overlap, colour and opacity
  // end a few levels low. On: images are kept in another layout, whose general blend
  // stays within a level, as Tiled's drawing does. Slower; off by default.
  void setExactBlending(bool on);

  // Draws the whole stage into the back buffer (stretched content area).
  void render(const Stage& stage);
  // Shows the frame in the window (headless: nothing).
  void present();

  // The last rendered frame, RGBA, row by row.
  std::vector<std::uint8_t> readPixels() const;
  Color pixel(int x, int y) const;  // of the last rendered frame; 0..1 components
  // Draws one object (its subtree, as if it and its ancestors were visible and
  // opaque) alone into a new picture of the output's size, transparent around
  // it; the frame last rendered is untouched. An object that never changes can
  // then be shown as this one picture. Null when the renderer cannot draw offscreen.
  std::shared_ptr<const ImageData> snapshot(const DisplayObject& object);
  // Writes the last rendered frame as PNG, encoded in memory and saved atomically
  // (files::writeTextAtomic). False (with a console line) on failure; the old file
  // then stays as it was.
  bool savePng(const std::filesystem::path& path) const;

  SDL_Renderer* sdl() const;  // for benchmarks and low-level drawing
  SDL_Window* sdlWindow() const;

  // Objects of kind Custom are drawn by hooks that other modules register
  // (particle emitters, ...). A hook gets the object, the transform from the
  // object's own coordinates to output pixels (before its anchor offset) and the
  // alpha it inherits with its own alpha multiplied in. It returns true when it
  // drew the object; the first hook that does ends the search.
  using CustomDraw = std::function<bool(Renderer&, const DisplayObject&, const Affine& toPixels, double alpha)>;
  static ListenerId addCustomDraw(CustomDraw hook);
  static bool removeCustomDraw(ListenerId id);
  // Draws `source` of an image (the whole image when its size is 0) into `box`,
  // given in the coordinates `toPixels` maps to output pixels, with the colours
  // multiplied by `modulate` (alpha included), sampled with `filter`. A null image
  // draws the placeholder.
  void drawImage(const std::shared_ptr<const ImageData>& image, Image::Source source, const Affine& toPixels,
                 Bounds box, Color modulate, Image::Filter filter = Image::Filter::Linear);

  struct Impl;

 private:
  explicit Renderer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
