// Draws the display tree with SDL2's 2-D renderer: shapes as anti-aliased
// pictures rasterised here, images and texts as textures (SDL2_ttf for the glyphs,
// SDL2_image for PNG output). Headless frames go to an RGBA surface through the
// software renderer; windows use an accelerated renderer when there is one.
#include "quarrow_platform/render/Renderer.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarrow_platform/console/Console.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/files/Files.hpp"

namespace platform {

namespace fonts {
// Defined in text/Fonts.cpp: the opened font the display tree measures a name with.
TTF_Font* openFont(std::string_view name, double size);
// The same font with glyphs grown by an outline of `outline` pixels (a font of its own).
TTF_Font* openOutlinedFont(std::string_view name, double size, int outline);
}  // namespace fonts

namespace {

constexpr double kPi = 3.14159265358979323846;

Uint8 to8(double v) {
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 1) return 255;
  return static_cast<Uint8>(std::lround(v * 255));
}

SDL_Color toSdl(const Color& c, double alpha) { return {to8(c.r), to8(c.g), to8(c.b), to8(c.a * alpha)}; }

Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }

bool samePoint(Point a, Point b) { return a.x == b.x && a.y == b.y; }

// Consecutive duplicates dropped (and the closing point when it repeats the first).
std::vector<Point> withoutRepeats(const std::vector<Point>& in, bool closed) {
  std::vector<Point> out;
  out.reserve(in.size());
  for (const Point& p : in)
    if (out.empty() || !samePoint(out.back(), p)) out.push_back(p);
  if (closed)
    while (out.size() > 1 && samePoint(out.front(), out.back())) out.pop_back();
  return out;
}

// A stroke of `width` centred on a path, as triangles: one quad per segment,
// mitred at the corners (the mitre limited to four half-widths).
std::vector<Point> strokePath(const std::vector<Point>& path, bool closed, double width) {
  std::vector<Point> pts = withoutRepeats(path, closed);
  std::vector<Point> tris;
  std::size_t n = pts.size();
  if (n < 2 || !(width > 0)) return tris;
  double hw = width / 2;
  auto unitNormal = [](Point from, Point to) {
    double dx = to.x - from.x, dy = to.y - from.y, len = std::hypot(dx, dy);
    return Point{-dy / len, dx / len};
  };
  std::vector<Point> left(n), right(n);
  for (std::size_t i = 0; i < n; ++i) {
    bool hasPrev = closed || i > 0, hasNext = closed || i + 1 < n;
    Point nPrev{}, nNext{};
    if (hasPrev) nPrev = unitNormal(pts[(i + n - 1) % n], pts[i]);
    if (hasNext) nNext = unitNormal(pts[i], pts[(i + 1) % n]);
    if (!hasPrev) nPrev = nNext;
    if (!hasNext) nNext = nPrev;
    Point m{nPrev.x + nNext.x, nPrev.y + nNext.y};
    double ml = std::hypot(m.x, m.y);
    double len = hw;
    if (ml < 1e-9) {
      m = nNext;  // the path turns straight back
    } else {
      m = {m.x / ml, m.y / ml};
      double cosHalf = m.x * nNext.x + m.y * nNext.y;
      len = cosHalf > 0.25 ? hw / cosHalf : hw * 4;
    }
    left[i] = {pts[i].x + m.x * len, pts[i].y + m.y * len};
    right[i] = {pts[i].x - m.x * len, pts[i].y - m.y * len};
  }
  std::size_t segments = closed ? n : n - 1;
  tris.reserve(segments * 6);
  for (std::size_t i = 0; i < segments; ++i) {
    std::size_t j = (i + 1) % n;
    tris.insert(tris.end(), {left[i], left[j], right[j], left[i], right[j], right[i]});
  }
  return tris;
}

// Segments for an arc, enough that no segment is longer than a
// few output pixels.
int segmentsFor(double pixelRadius, double turn) {
  double n = std::ceil(turn * pixelRadius / 3);
  return static_cast<int>(std::clamp(n, 2.0, 256.0));
}

double pixelScale(const Affine& t) { return std::sqrt(std::abs(t.determinant())); }

std::vector<Point> circleOutline(double r, double pxScale) {
  int n = std::max(12, segmentsFor(r * pxScale, 2 * kPi));
  std::vector<Point> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    double t = 2 * kPi * i / n;
    out.push_back({r * std::cos(t), r * std::sin(t)});
  }
  return out;
}

std::vector<Point> rectOutline(double w, double h, double radius, double pxScale) {
  double x0 = -w / 2, x1 = w / 2, y0 = -h / 2, y1 = h / 2;
  radius = std::min({radius, std::abs(w) / 2, std::abs(h) / 2});
  if (!(radius > 0)) return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  int n = segmentsFor(radius * pxScale, kPi / 2);
  std::vector<Point> out;
  out.reserve(static_cast<std::size_t>(4 * (n + 1)));
  // Corners clockwise on screen (y down) from the top-right one.
  const Point centres[4] = {
      {x1 - radius, y0 + radius}, {x1 - radius, y1 - radius}, {x0 + radius, y1 - radius}, {x0 + radius, y0 + radius}};
  for (int c = 0; c < 4; ++c) {
    double start = -kPi / 2 + c * (kPi / 2);
    for (int i = 0; i <= n; ++i) {
      double t = start + (kPi / 2) * i / n;
      out.push_back({centres[c].x + radius * std::cos(t), centres[c].y + radius * std::sin(t)});
    }
  }
  return out;
}

struct Hook {
  ListenerId id;
  Renderer::CustomDraw fn;
};
std::vector<Hook>& customHooks() {
  static std::vector<Hook> hooks;
  return hooks;
}

}  // namespace

struct Renderer::Impl {
  SDL_Window* window = nullptr;
  SDL_Renderer* sdl = nullptr;
  SDL_Surface* target = nullptr;  // headless frames
  bool videoStarted = false;
  Color background{0, 0, 0, 1};
  bool smoothing = true;
  bool exactBlending = false;
  std::uint64_t frame = 0;  // frames rendered so far
  bool presented = false;   // the last frame has gone to the window
  // The clip rectangle in output pixels that clipped groups have set (none: the
  // whole output); nested clips intersect.
  std::optional<SDL_Rect> clipRect;

  // A window's back buffer is gone after present, so once anything read a frame
  // back, each frame is copied just before it is shown.
  mutable bool keepFrames = false;
  mutable std::vector<std::uint8_t> copy;
  mutable int copyW = 0, copyH = 0;
  mutable std::uint64_t copyOf = 0;  // frame number of `copy` (0: none)

  // One texture per image and filter, made when first drawn that way: an image
  // shown both as a whole picture and as sheet frames gets two. (A texture's
  // scale mode is not switched between draws: some drivers would apply the last
  // mode to draws still queued.)
  struct ImageTexture {
    SDL_Texture* byFilter[2] = {nullptr, nullptr};  // Linear, Nearest
    std::weak_ptr<const ImageData> data;
    void destroy() {
      for (SDL_Texture*& t : byFilter)
        if (t) SDL_DestroyTexture(t);
    }
  };
  std::unordered_map<std::uint64_t, ImageTexture> images;  // by ImageData::id
  struct TextTexture {
    std::string hash;
    std::uint64_t version = 0;
    SDL_Texture* texture = nullptr;  // null for an empty text
    int w = 0, h = 0;
    double pixelSize = 0;            // the font size the glyphs were rendered at
    SDL_Texture* outline = nullptr;  // the glyphs widened by `outlinePx`, or null
    int outlinePx = 0, ow = 0, oh = 0;
    std::uint64_t usedIn = 0;
    bool made = false;  // `texture` is up to date (it may be null: nothing to draw)
    void destroy() {
      if (texture) SDL_DestroyTexture(texture);
      if (outline) SDL_DestroyTexture(outline);
      texture = outline = nullptr;
    }
  };
  std::unordered_map<const Text*, TextTexture> texts;
  // The pictures of still groups, by the group's hash.
  struct StillPicture {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    Affine placed;
    std::uint64_t version = 0;
    std::uint64_t usedIn = 0;
  };
  std::unordered_map<std::string, StillPicture> stills;
  // Shapes are anti-aliased from their exact coverage: each is rasterised here,
  // in output pixels, into a picture of its own (an edge pixel takes the share of
  // it that the shape covers, from its distance to the outline), which is copied
  // to the output pixel for pixel. GPU and software renderers then give the same
  // edges (SDL's software renderer places triangle corners on whole pixels). The
  // picture is kept while the shape only moves by whole pixels.
  struct ShapePicture {
    std::uint64_t signature = 0;
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    std::uint64_t usedIn = 0;
  };

  std::unordered_map<const DisplayObject*, ShapePicture> shapes;
  // Pictures that flattened groups are drawn into, one per nesting depth.
  std::vector<SDL_Texture*> flatCanvases;
  std::size_t flatDepth = 0;

  std::vector<SDL_Vertex> vertices;

  ~Impl() {
    for (auto& [id, entry] : images) entry.destroy();
    for (auto& [obj, entry] : texts) entry.destroy();
    for (auto& [hash, entry] : stills)
      if (entry.texture) SDL_DestroyTexture(entry.texture);
    for (auto& [obj, entry] : shapes)
      if (entry.texture) SDL_DestroyTexture(entry.texture);
    for (SDL_Texture* canvas : flatCanvases)
      if (canvas) SDL_DestroyTexture(canvas);
    if (sdl) SDL_DestroyRenderer(sdl);
    if (target) SDL_FreeSurface(target);
    if (window) SDL_DestroyWindow(window);
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void outputSize(int& w, int& h) const {
    w = h = 0;
    if (target) {
      w = target->w;
      h = target->h;
    } else if (sdl) {
      SDL_GetRendererOutputSize(sdl, &w, &h);
    }
  }

  // ---- drawing -----------------------------------------------------------

  void submit(SDL_Texture* texture = nullptr) {
    if (vertices.empty()) return;
    SDL_RenderGeometry(sdl, texture, vertices.data(), static_cast<int>(vertices.size()), nullptr, 0);
    vertices.clear();
  }

  void addTriangles(const std::vector<Point>& tris, const Affine& t, SDL_Color color) {
    for (const Point& p : tris) {
      Point q = t.apply(p);
      vertices.push_back({{static_cast<float>(q.x), static_cast<float>(q.y)}, color, {0, 0}});
    }
  }

  static std::vector<Point> toOutput(const std::vector<Point>& local, const Affine& t) {
    std::vector<Point> out;
    out.reserve(local.size());
    for (const Point& p : local) out.push_back(t.apply(p));
    return out;
  }

  static double segmentDistance(double px, double py, Point a, Point b) {
    double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    double u = len2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(px - a.x - u * dx, py - a.y - u * dy);
  }

  // The distance from each pixel centre to the nearest of the path's segments,
  // worked out only within `reach` of a segment (farther pixels keep `reach`).
  static void distances(const std::vector<Point>& pts, bool closed, double reach, int w, int h,
                        std::vector<float>& out) {
    out.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), static_cast<float>(reach));
    std::size_t n = pts.size(), segments = closed ? n : n - 1;
    for (std::size_t k = 0; k < segments; ++k) {
      Point a = pts[k], b = pts[(k + 1) % n];
      int x0 = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x) - reach)));
      int x1 = std::min(w - 1, static_cast<int>(std::ceil(std::max(a.x, b.x) + reach)));
      int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - reach)));
      int y1 = std::min(h - 1, static_cast<int>(std::ceil(std::max(a.y, b.y) + reach)));
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          float& d = out[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
          d = std::min(d, static_cast<float>(segmentDistance(x + 0.5, y + 0.5, a, b)));
        }
    }
  }

  // Coverage of the area inside a closed outline (non-zero winding).
  static void fillCoverage(const std::vector<Point>& ring, int w, int h, std::vector<float>& cover) {
    std::vector<float> dist;
    distances(ring, true, 1.0, w, h, dist);
    cover.assign(dist.size(), 0.0f);
    std::size_t n = ring.size();
    std::vector<std::pair<double, int>> crossings;
    for (int y = 0; y < h; ++y) {
      double cy = y + 0.5;
      crossings.clear();
      for (std::size_t k = 0; k < n; ++k) {
        Point a = ring[k], b = ring[(k + 1) % n];
        if ((a.y <= cy) == (b.y <= cy)) continue;
        crossings.push_back({a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y), b.y > a.y ? 1 : -1});
      }
      std::sort(crossings.begin(), crossings.end());
      std::size_t next = 0;
      int winding = 0;
      for (int x = 0; x < w; ++x) {
        double cx = x + 0.5;
        while (next < crossings.size() && crossings[next].first < cx) winding += crossings[next++].second;
        std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
        float d = dist[i];
        cover[i] = winding != 0 ? std::min(1.0f, 0.5f + d) : std::max(0.0f, 0.5f - d);
      }
    }
  }

  // Coverage of a stroke `width` pixels wide along a path. A stroke thinner than a
  // pixel is spread over a pixel on each side at the share it covers.
  static void strokeCoverage(const std::vector<Point>& pts, bool closed, double width, int w, int h,
                             std::vector<float>& cover) {
    double hw = width / 2;
    std::vector<float> dist;
    distances(pts, closed, std::max(hw, 0.5) + 1, w, h, dist);
    cover.resize(dist.size());
    for (std::size_t i = 0; i < dist.size(); ++i) {
      double d = dist[i];
      cover[i] =
          static_cast<float>(hw >= 0.5 ? std::clamp(hw + 0.5 - d, 0.0, 1.0) : std::clamp(1 - d, 0.0, 1.0) * width);
    }
  }

  // Draws a shape's fill (inside `pointsPx`, when `fill` is given) and stroke (along
  // them, when `strokePx` > 0), both given in output pixels, at `alpha`.
  void drawShape(const DisplayObject& o, const std::vector<Point>& pointsPx, bool closed,
                 const std::optional<Color>& fill, double strokePx, Color stroke, double alpha) {
    std::vector<Point> pts = withoutRepeats(pointsPx, closed);
    if (pts.size() < 2 || (closed && pts.size() < 3 && !(strokePx > 0))) return;
    double minX = pts[0].x, maxX = minX, minY = pts[0].y, maxY = minY;
    for (const Point& p : pts) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
    double pad = (strokePx > 0 ? std::max(strokePx / 2, 0.5) : 0) + 1.5;
    int outW = 0, outH = 0;
    outputSize(outW, outH);
    // Only what can show is drawn: the picture ends at the output's edges.
    double fx0 = std::max(std::floor(minX - pad), 0.0), fy0 = std::max(std::floor(minY - pad), 0.0);
    double fx1 = std::min(std::ceil(maxX + pad), static_cast<double>(outW));
    double fy1 = std::min(std::ceil(maxY + pad), static_cast<double>(outH));
    if (!(fx1 > fx0 && fy1 > fy0)) return;
    bool cut = fx0 > minX - pad || fy0 > minY - pad || fx1 < maxX + pad || fy1 < maxY + pad;
    int ox = static_cast<int>(fx0), oy = static_cast<int>(fy0);
    int w = static_cast<int>(fx1 - fx0), h = static_cast<int>(fy1 - fy0);
    for (Point& p : pts) p = {p.x - ox, p.y - oy};

    // What the picture depends on, so that moving by whole pixels keeps it.
    std::uint64_t sig = 1469598103934665603ull;
    auto mixIn = [&sig](std::int64_t v) {
      for (int i = 0; i < 8; ++i) {
        sig ^= static_cast<std::uint64_t>(v >> (8 * i)) & 0xff;
        sig *= 1099511628211ull;
      }
    };
    auto quantise = [](double v) { return static_cast<std::int64_t>(std::llround(v * 256)); };
    mixIn(w);
    mixIn(h);
    mixIn(closed);
    if (cut) {
      mixIn(ox);
      mixIn(oy);
    }
    for (const Point& p : pts) {
      mixIn(quantise(p.x));
      mixIn(quantise(p.y));
    }
    if (fill) {
      SDL_Color c = toSdl(*fill, 1);
      mixIn(1 + (c.r << 8) + (c.g << 16) + (static_cast<std::int64_t>(c.b) << 24) +
            (static_cast<std::int64_t>(c.a) << 32));
    }
    if (strokePx > 0) {
      SDL_Color c = toSdl(stroke, 1);
      mixIn(2 + (c.r << 8) + (c.g << 16) + (static_cast<std::int64_t>(c.b) << 24) +
            (static_cast<std::int64_t>(c.a) << 32));
      mixIn(quantise(strokePx));
    }

    ShapePicture& entry = shapes[&o];
    entry.usedIn = frame;
    if (!entry.texture || entry.signature != sig) {
      if (entry.texture && (entry.w != w || entry.h != h)) {
        SDL_DestroyTexture(entry.texture);
        entry.texture = nullptr;
      }
      if (!entry.texture) {
        entry.texture = SDL_CreateTexture(sdl, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
        if (!entry.texture) return;
        SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
        entry.w = w;
        entry.h = h;
      }
      std::vector<float> fillCover, strokeCover;
      if (fill && pts.size() >= 3 && closed) fillCoverage(pts, w, h, fillCover);
      if (strokePx > 0) strokeCoverage(pts, closed, strokePx, w, h, strokeCover);
      Color f = fill ? *fill : Color{0, 0, 0, 0};
      std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
      for (std::size_t i = 0; i < rgba.size() / 4; ++i) {
        // The stroke over the fill, in straight alpha.
        double fa = fillCover.empty() ? 0 : f.a * fillCover[i];
        double sa = strokeCover.empty() ? 0 : stroke.a * strokeCover[i];
        double a = sa + fa * (1 - sa);
        if (!(a > 0)) continue;
        double k = fa * (1 - sa);
        rgba[4 * i] = to8((stroke.r * sa + f.r * k) / a);
        rgba[4 * i + 1] = to8((stroke.g * sa + f.g * k) / a);
        rgba[4 * i + 2] = to8((stroke.b * sa + f.b * k) / a);
        rgba[4 * i + 3] = to8(a);
      }
      SDL_UpdateTexture(entry.texture, nullptr, rgba.data(), w * 4);
      entry.signature = sig;
    }
    SDL_SetTextureColorMod(entry.texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(entry.texture, to8(alpha));
    SDL_Rect dst{ox, oy, w, h};
    SDL_RenderCopy(sdl, entry.texture, nullptr, &dst);
  }

  // Fill and outline of a closed shape given by its outline in local coordinates.
  void drawClosed(const Shape& s, const std::vector<Point>& outline, const Affine& t, double alpha) {
    std::optional<Color> fill;
    if (s.hasFill() && s.fill().a > 0) fill = s.fill();
    double stroke = s.strokeWidth() > 0 && s.stroke().a > 0 ? s.strokeWidth() * pixelScale(t) : 0;
    if (!fill && !(stroke > 0)) return;
    drawShape(s, toOutput(outline, t), true, fill, stroke, s.stroke(), alpha);
  }

  SDL_Texture* imageTexture(const std::shared_ptr<const ImageData>& data, Image::Filter filter) {
    if (!data || !data->surface) return nullptr;
    ImageTexture& entry = images[data->id];
    if (entry.data.expired()) entry.data = data;
    bool nearest = filter == Image::Filter::Nearest || !smoothing;
    SDL_Texture*& tex = entry.byFilter[nearest ? 1 : 0];
    if (tex) return tex;
    if (exactBlending) {
      // SDL's fast blend is for an image laid out as the frame is (RGBA32); one laid
      // out otherwise takes its general blend, which stays within a level.
      SDL_Surface* other = SDL_ConvertSurfaceFormat(data->surface, SDL_PIXELFORMAT_ARGB8888, 0);
      if (other) tex = SDL_CreateTextureFromSurface(sdl, other);
      SDL_FreeSurface(other);
    } else {
      tex = SDL_CreateTextureFromSurface(sdl, data->surface);
    }
    if (!tex) return nullptr;
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(tex, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    return tex;
  }

  // A texture rectangle into `box` (local coordinates) under `t`.
  void drawTexture(SDL_Texture* tex, SDL_Rect src, int texW, int texH, const Affine& t, const Bounds& box,
                   Color modulate) {
    SDL_Color c = toSdl(modulate, 1);
    if (c.a == 0) return;
    if (t.axisAligned()) {
      double x0 = t.a * box.xMin + t.tx, x1 = t.a * box.xMax + t.tx;
      double y0 = t.d * box.yMin + t.ty, y1 = t.d * box.yMax + t.ty;
      int flip = SDL_FLIP_NONE;
      if (x1 < x0) {
        std::swap(x0, x1);
        flip |= SDL_FLIP_HORIZONTAL;
      }
      if (y1 < y0) {
        std::swap(y0, y1);
        flip |= SDL_FLIP_VERTICAL;
      }
      if (x1 == x0 || y1 == y0) return;
      SDL_FRect dst{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
                    static_cast<float>(y1 - y0)};
      SDL_SetTextureColorMod(tex, c.r, c.g, c.b);
      SDL_SetTextureAlphaMod(tex, c.a);
      if (flip == SDL_FLIP_NONE)
        SDL_RenderCopyF(sdl, tex, &src, &dst);
      else
        SDL_RenderCopyExF(sdl, tex, &src, &dst, 0, nullptr, static_cast<SDL_RendererFlip>(flip));
      return;
    }
    // A quarter turn (a tile with its axes swapped): copied turned, pixel for
    // pixel, rather than sampled through triangles, whose rounding takes each
    // texel from its neighbour.
    const double across = std::abs(t.b) + std::abs(t.c);
    if (std::abs(t.a) <= 1e-9 * across && std::abs(t.d) <= 1e-9 * across) {
      const double w = std::abs(t.b) * (box.xMax - box.xMin), h = std::abs(t.c) * (box.yMax - box.yMin);
      if (w == 0 || h == 0) return;
      const Point centre = t.apply({(box.xMin + box.xMax) / 2, (box.yMin + box.yMax) / 2});
      // Turned a quarter clockwise, the texture's x runs down the screen and its y
      // to the left; the flips give the signs the transform asks for.
      int flip = SDL_FLIP_NONE;
      if (t.b < 0) flip |= SDL_FLIP_HORIZONTAL;
      if (t.c > 0) flip |= SDL_FLIP_VERTICAL;
      SDL_FRect dst{static_cast<float>(centre.x - w / 2), static_cast<float>(centre.y - h / 2), static_cast<float>(w),
                    static_cast<float>(h)};
      SDL_SetTextureColorMod(tex, c.r, c.g, c.b);
      SDL_SetTextureAlphaMod(tex, c.a);
      SDL_RenderCopyExF(sdl, tex, &src, &dst, 90, nullptr, static_cast<SDL_RendererFlip>(flip));
      return;
    }
    float u0 = static_cast<float>(src.x) / static_cast<float>(texW);
    float u1 = static_cast<float>(src.x + src.w) / static_cast<float>(texW);
    float v0 = static_cast<float>(src.y) / static_cast<float>(texH);
    float v1 = static_cast<float>(src.y + src.h) / static_cast<float>(texH);
    auto vertex = [&](double x, double y, float u, float v) {
      Point q = t.apply({x, y});
      return SDL_Vertex{{static_cast<float>(q.x), static_cast<float>(q.y)}, c, {u, v}};
    };
    SDL_Vertex tl = vertex(box.xMin, box.yMin, u0, v0), tr = vertex(box.xMax, box.yMin, u1, v0);
    SDL_Vertex br = vertex(box.xMax, box.yMax, u1, v1), bl = vertex(box.xMin, box.yMax, u0, v1);
    vertices.insert(vertices.end(), {tl, tr, br, tl, br, bl});
    submit(tex);
  }

  void drawPlaceholder(const Affine& t, const Bounds& box, double alpha) {
    std::vector<Point> outline{{box.xMin, box.yMin}, {box.xMax, box.yMin}, {box.xMax, box.yMax}, {box.xMin, box.yMax}};
    SDL_Color grey = toSdl({0.5, 0.5, 0.5, 1}, alpha);
    addTriangles({outline[0], outline[1], outline[2], outline[0], outline[2], outline[3]}, t, grey);
    double line = std::max(1.0, std::min(std::abs(box.width()), std::abs(box.height())) * 0.08);
    SDL_Color dark = toSdl({0.2, 0.2, 0.2, 1}, alpha);
    addTriangles(strokePath({outline[0], outline[2]}, false, line), t, dark);
    addTriangles(strokePath({outline[1], outline[3]}, false, line), t, dark);
    submit();
  }

  void drawImage(const std::shared_ptr<const ImageData>& data, Image::Source src, const Affine& t, const Bounds& box,
                 Color modulate, Image::Filter filter) {
    SDL_Texture* tex = imageTexture(data, filter);
    if (!tex) {
      drawPlaceholder(t, box, modulate.a);
      return;
    }
    SDL_Rect r{src.x, src.y, src.w, src.h};
    if (r.w <= 0 || r.h <= 0) r = {0, 0, data->surface->w, data->surface->h};
    drawTexture(tex, r, data->surface->w, data->surface->h, t, box, modulate);
  }

  // Glyphs are rendered at the size the text has on the output (whole pixels),
  // so a stretched content area gets sharp text rather than magnified pixels.
  TextTexture* textTexture(const Text& text, double outputScale) {
    double px = std::clamp(std::round(text.fontSize() * outputScale), 1.0, 1000.0);
    int outlinePx = text.outlineWidth() > 0
                        ? static_cast<int>(std::clamp(std::round(text.outlineWidth() * outputScale), 1.0, 100.0))
                        : 0;
    TextTexture& entry = texts[&text];
    entry.usedIn = frame;
    if (entry.made && entry.version == text.version() && entry.hash == text.hash() && entry.pixelSize == px &&
        entry.outlinePx == outlinePx)
      return &entry;
    entry.destroy();
    entry = {text.hash(), text.version(), nullptr, 0, 0, px, nullptr, outlinePx, 0, 0, frame, true};
    if (text.text().empty()) return &entry;
    TTF_Font* font = fonts::openFont(text.font(), px);
    if (!font) return &entry;
    // White glyphs; the text's colour is applied as a colour modulation.
    auto render = [&](TTF_Font* face, int& w, int& h) -> SDL_Texture* {
      SDL_Surface* glyphs = TTF_RenderUTF8_Blended(face, text.text().c_str(), SDL_Color{255, 255, 255, 255});
      if (!glyphs) return nullptr;
      SDL_Texture* tex = SDL_CreateTextureFromSurface(sdl, glyphs);
      if (tex) {
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        w = glyphs->w;
        h = glyphs->h;
      }
      SDL_FreeSurface(glyphs);
      return tex;
    };
    entry.texture = render(font, entry.w, entry.h);
    if (entry.texture && outlinePx > 0)
      if (TTF_Font* outlined = fonts::openOutlinedFont(text.font(), px, outlinePx))
        entry.outline = render(outlined, entry.ow, entry.oh);
    return &entry;
  }

  Bounds centredBox(double w, double h) const { return {-w / 2, -h / 2, w / 2, h / 2}; }

  void setClip(const std::optional<SDL_Rect>& rect) {
    clipRect = rect;
    SDL_RenderSetClipRect(sdl, rect ? &*rect : nullptr);
  }

  // Narrows the clip to `box` (local coordinates under `t`; a rotated box clips
  // to its bounding rectangle). False when nothing is left to draw into.
  bool pushClip(const Bounds& box, const Affine& t) {
    double xs[4], ys[4];
    Point corners[4] = {{box.xMin, box.yMin}, {box.xMax, box.yMin}, {box.xMax, box.yMax}, {box.xMin, box.yMax}};
    for (int i = 0; i < 4; ++i) {
      Point q = t.apply(corners[i]);
      xs[i] = q.x;
      ys[i] = q.y;
    }
    double x0 = std::round(*std::min_element(xs, xs + 4)), x1 = std::round(*std::max_element(xs, xs + 4));
    double y0 = std::round(*std::min_element(ys, ys + 4)), y1 = std::round(*std::max_element(ys, ys + 4));
    if (!std::isfinite(x0 + x1 + y0 + y1)) return false;
    int w = 0, h = 0;
    outputSize(w, h);
    double lx = 0, ly = 0, hx = w, hy = h;
    if (clipRect) {
      lx = clipRect->x;
      ly = clipRect->y;
      hx = clipRect->x + clipRect->w;
      hy = clipRect->y + clipRect->h;
    }
    x0 = std::max(x0, lx);
    y0 = std::max(y0, ly);
    x1 = std::min(x1, hx);
    y1 = std::min(y1, hy);
    if (x1 <= x0 || y1 <= y0) return false;
    setClip(SDL_Rect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)});
    return true;
  }

  // Draws a still group from its picture, drawing the picture first when it is
  // missing or out of date. False when no picture can be made (drawn as usual then).
  bool drawStill(Renderer& self, const Group& group, const Affine& t, double alpha) {
    int w = 0, h = 0;
    outputSize(w, h);
    if (w <= 0 || h <= 0) return false;
    StillPicture& entry = stills[group.hash()];
    entry.usedIn = frame;
    auto same = [](const Affine& a, const Affine& b) {
      return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
    };
    if (!entry.texture || entry.w != w || entry.h != h || entry.version != group.stillVersion() ||
        !same(entry.placed, t)) {
      if (entry.texture && (entry.w != w || entry.h != h)) {
        SDL_DestroyTexture(entry.texture);
        entry.texture = nullptr;
      }
      if (!entry.texture) {
        entry.texture = SDL_CreateTexture(sdl, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, w, h);
        if (!entry.texture) return false;
        SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
      }
      submit();
      SDL_Texture* previous = SDL_GetRenderTarget(sdl);
      std::optional<SDL_Rect> clip = clipRect;
      if (SDL_SetRenderTarget(sdl, entry.texture) != 0) return false;
      clipRect.reset();
      SDL_RenderSetClipRect(sdl, nullptr);
      SDL_SetRenderDrawColor(sdl, 0, 0, 0, 0);
      SDL_RenderClear(sdl);
      for (const auto& child : group.children()) drawObject(self, *child, t * child->localTransform(), 1);
      submit();
      SDL_SetRenderTarget(sdl, previous);
      setClip(clip);
      entry.w = w;
      entry.h = h;
      entry.placed = t;
      entry.version = group.stillVersion();
    }
    SDL_SetTextureColorMod(entry.texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(entry.texture, to8(alpha));
    SDL_RenderCopy(sdl, entry.texture, nullptr, nullptr);
    return true;
  }

  // Draws a flattened group that is partly transparent as one picture: its
  // children at full alpha over the background colour, then the picture at `alpha`.
  // False when no picture can be made (drawn as usual then).
  bool drawFlattened(Renderer& self, const Group& group, const Affine& t, double alpha) {
    int w = 0, h = 0;
    outputSize(w, h);
    if (w <= 0 || h <= 0) return false;
    if (flatCanvases.size() <= flatDepth) flatCanvases.resize(flatDepth + 1, nullptr);
    SDL_Texture*& canvas = flatCanvases[flatDepth];
    int cw = 0, ch = 0;
    if (canvas && (SDL_QueryTexture(canvas, nullptr, nullptr, &cw, &ch) != 0 || cw != w || ch != h)) {
      SDL_DestroyTexture(canvas);
      canvas = nullptr;
    }
    if (!canvas) {
      canvas = SDL_CreateTexture(sdl, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, w, h);
      if (!canvas) return false;
      SDL_SetTextureBlendMode(canvas, SDL_BLENDMODE_BLEND);
    }
    submit();
    SDL_Texture* previous = SDL_GetRenderTarget(sdl);
    std::optional<SDL_Rect> clip = clipRect;
    if (SDL_SetRenderTarget(sdl, canvas) != 0) return false;
    SDL_Texture* drawn = canvas;  // a nested flattened group may replace the slot's texture
    clipRect.reset();
    SDL_RenderSetClipRect(sdl, nullptr);
    // Opaque: what lies under the group must not show through it except by `alpha`.
    SDL_SetRenderDrawColor(sdl, to8(background.r), to8(background.g), to8(background.b), 255);
    SDL_RenderClear(sdl);
    ++flatDepth;
    bool inside = !group.clip() || pushClip(*group.clip(), t);
    if (inside)
      for (const auto& child : group.children()) drawObject(self, *child, t * child->localTransform(), 1);
    --flatDepth;
    submit();
    SDL_SetRenderTarget(sdl, previous);
    setClip(clip);
    SDL_SetTextureColorMod(drawn, 255, 255, 255);
    SDL_SetTextureAlphaMod(drawn, to8(alpha));
    SDL_RenderCopy(sdl, drawn, nullptr, nullptr);
    return true;
  }

  void drawObject(Renderer& self, const DisplayObject& o, const Affine& t, double inherited) {
    if (!o.isVisible()) return;
    double alpha = inherited * o.alpha();
    if (!(alpha > 0)) return;  // nothing below can show
    // A NaN or infinite placement has nowhere to be drawn.
    if (!std::isfinite(t.a + t.b + t.c + t.d + t.tx + t.ty)) return;
    Point off = o.anchorOffset();
    Affine at = t * translation(off.x, off.y);
    switch (o.kind()) {
      case ObjectKind::Group: {
        const auto& group = static_cast<const Group&>(o);
        if (group.isFlattened() && alpha < 1 && drawFlattened(self, group, t, alpha)) break;
        std::optional<SDL_Rect> outer = clipRect;
        if (group.clip()) {
          if (!pushClip(*group.clip(), t)) break;  // nothing of it can show
        }
        if (!(group.isStill() && drawStill(self, group, t, alpha)))
          for (const auto& child : group.children()) drawObject(self, *child, t * child->localTransform(), alpha);
        if (group.clip()) setClip(outer);
        break;
      }
      case ObjectKind::Rect: {
        const auto& r = static_cast<const Rect&>(o);
        drawClosed(r, rectOutline(r.width(), r.height(), r.cornerRadius(), pixelScale(at)), at, alpha);
        break;
      }
      case ObjectKind::Circle: {
        const auto& c = static_cast<const Circle&>(o);
        drawClosed(c, circleOutline(c.radius(), pixelScale(at)), at, alpha);
        break;
      }
      case ObjectKind::Polygon: {
        const auto& p = static_cast<const Polygon&>(o);
        drawClosed(p, p.vertices(), at, alpha);
        break;
      }
      case ObjectKind::Line: {
        const auto& l = static_cast<const Line&>(o);
        if (l.stroke().a <= 0) break;
        double w = l.strokeWidth() > 0 ? l.strokeWidth() : 1;
        drawShape(l, toOutput(l.points(), at), false, std::nullopt, w * pixelScale(at), l.stroke(), alpha);
        break;
      }
      case ObjectKind::Image: {
        const auto& img = static_cast<const Image&>(o);
        Color mod = img.tint();
        mod.a *= alpha;
        drawImage(img.image(), img.source(), at, centredBox(img.width(), img.height()), mod, img.filter());
        break;
      }
      case ObjectKind::Sprite: {
        const auto& sp = static_cast<const Sprite&>(o);
        std::shared_ptr<const ImageData> data;
        Image::Source src;
        if (const auto& sheet = sp.sheet()) {
          data = sheet->image();
          if (!sp.sequences().empty() && sp.numFrames() > 0) {
            int f = sp.sheetFrame();
            if (f >= 1 && f <= sheet->frameCount()) {
              const FrameRect& fr = sheet->frame(f);
              src = {fr.x, fr.y, fr.width, fr.height};
            }
          }
        }
        // Sprite frames come from sheets: tiles and their animations, kept sharp.
        Color mod = sp.tint();
        mod.a *= alpha;
        drawImage(data, src, at, centredBox(sp.width(), sp.height()), mod, Image::Filter::Nearest);
        break;
      }
      case ObjectKind::Text: {
        const auto& text = static_cast<const Text&>(o);
        TextTexture* entry = textTexture(text, pixelScale(at));
        if (!entry->texture) break;
        double w = text.width() > 0 ? text.width() : entry->w;
        double h = text.height() > 0 ? text.height() : entry->h;
        if (entry->outline) {
          // The outline picture is the glyphs' picture grown by its width on every side.
          Color line = text.outlineColor();
          line.a *= alpha;
          drawTexture(entry->outline, {0, 0, entry->ow, entry->oh}, entry->ow, entry->oh, at,
                      centredBox(w * entry->ow / entry->w, h * entry->oh / entry->h), line);
        }
        Color mod = text.color();
        mod.a *= alpha;
        drawTexture(entry->texture, {0, 0, entry->w, entry->h}, entry->w, entry->h, at, centredBox(w, h), mod);
        break;
      }
      case ObjectKind::Custom: {
        // Copied: a hook may register or remove hooks.
        std::vector<Hook> hooks = customHooks();
        for (const Hook& h : hooks)
          if (h.fn(self, o, t, alpha)) break;
        break;
      }
    }
  }

  // ---- reading frames ---------------------------------------------------

  // The window's back buffer as RGBA rows, into `copy`.
  void readBack() const {
    int w = 0, h = 0;
    outputSize(w, h);
    copy.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
    copyW = w;
    copyH = h;
    copyOf = frame;
    if (w > 0 && h > 0) SDL_RenderReadPixels(sdl, nullptr, SDL_PIXELFORMAT_RGBA32, copy.data(), w * 4);
  }

  // The window frame, read back once per frame. The first read of a frame that
  // was already presented gets whatever the driver left in the back buffer;
  // from then on every frame is copied before it is shown.
  void ensureCopy() const {
    keepFrames = true;
    if (copyOf != frame || frame == 0) readBack();
  }
};

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Renderer::~Renderer() = default;

std::unique_ptr<Renderer> Renderer::headless(int width, int height) {
  auto impl = std::make_unique<Impl>();
  impl->target = SDL_CreateRGBSurfaceWithFormat(0, std::max(1, width), std::max(1, height), 32, SDL_PIXELFORMAT_RGBA32);
  if (impl->target) impl->sdl = SDL_CreateSoftwareRenderer(impl->target);
  if (!impl->target || !impl->sdl) {
    console::writeLine(std::string("renderer: cannot make an offscreen frame: ") + SDL_GetError());
    return nullptr;
  }
  SDL_SetRenderDrawBlendMode(impl->sdl, SDL_BLENDMODE_BLEND);
  return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

namespace {
bool drawsNowhere(const std::string& driver) {
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  return (driver == "offscreen" || driver == "dummy") && !(chosen && *chosen);
}
}  // namespace

std::unique_ptr<Renderer> Renderer::window(std::string_view title, int width, int height) {
  auto impl = std::make_unique<Impl>();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    console::writeLine(std::string("renderer: no video device: ") + SDL_GetError());
    return nullptr;
  }
  impl->videoStarted = true;
  // Without a display SDL falls back to drivers that draw nowhere; a window there
  // would run unseen, so it counts as no display unless the caller chose the driver.
  std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (drawsNowhere(driver)) {
    console::writeLine("renderer: no display to open a window on (SDL found only its '" + driver + "' video driver)");
    return nullptr;
  }
  std::string name(title);
  Uint32 flags = SDL_WINDOW_RESIZABLE;
#if defined(__EMSCRIPTEN__)
  // The page sizes the canvas in CSS pixels; its backing store follows at devicePixelRatio,
  // or a phone's screen shows it soft.
  flags |= SDL_WINDOW_ALLOW_HIGHDPI;
#endif
  impl->window = SDL_CreateWindow(name.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, std::max(1, width),
                                  std::max(1, height), flags);
  if (!impl->window) {
    console::writeLine(std::string("renderer: cannot open a window: ") + SDL_GetError());
    return nullptr;
  }
  impl->sdl = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_ACCELERATED);
  if (!impl->sdl) impl->sdl = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
  if (!impl->sdl) {
    console::writeLine(std::string("renderer: cannot draw into the window: ") + SDL_GetError());
    return nullptr;
  }
  SDL_SetRenderDrawBlendMode(impl->sdl, SDL_BLENDMODE_BLEND);
  return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

bool Renderer::isWindow() const { return impl_->window != nullptr; }

int Renderer::outputWidth() const {
  int w, h;
  impl_->outputSize(w, h);
  return w;
}

int Renderer::outputHeight() const {
  int w, h;
  impl_->outputSize(w, h);
  return h;
}

void Renderer::setBackground(Color c) { impl_->background = c; }

void Renderer::setSmoothing(bool on) { impl_->smoothing = on; }

void Renderer::setExactBlending(bool on) {
  Impl& m = *impl_;
  if (m.exactBlending == on) return;
  m.exactBlending = on;
  // Textures made for the other blend are made again.
  for (auto& [id, entry] : m.images) entry.destroy();
  m.images.clear();
}

void Renderer::render(const Stage& stage) {
  Impl& m = *impl_;
  ++m.frame;
  m.presented = false;
  const Color& bg = m.background;
  SDL_SetRenderDrawColor(m.sdl, to8(bg.r), to8(bg.g), to8(bg.b), to8(bg.a));
  SDL_RenderClear(m.sdl);

  int w = 0, h = 0;
  m.outputSize(w, h);
  double cw = stage.contentWidth(), ch = stage.contentHeight();
  Affine toPixels{cw > 0 ? w / cw : 1, 0, 0, ch > 0 ? h / ch : 1, 0, 0};
  // Children are placed by their parent's transform times their own, which is
  // what contentTransform() gives, without walking the ancestors per object.
  m.drawObject(*this, stage, toPixels * stage.contentTransform(), 1);
  if (m.clipRect) m.setClip(std::nullopt);
  SDL_RenderFlush(m.sdl);

  // Drop what the frame did not use: texts that vanished or went out of sight,
  // images nothing holds any more.
  for (auto it = m.texts.begin(); it != m.texts.end();) {
    if (it->second.usedIn == m.frame) {
      ++it;
      continue;
    }
    it->second.destroy();
    it = m.texts.erase(it);
  }
  for (auto it = m.stills.begin(); it != m.stills.end();) {
    if (it->second.usedIn == m.frame) {
      ++it;
      continue;
    }
    if (it->second.texture) SDL_DestroyTexture(it->second.texture);
    it = m.stills.erase(it);
  }
  for (auto it = m.shapes.begin(); it != m.shapes.end();) {
    if (it->second.usedIn == m.frame) {
      ++it;
      continue;
    }
    if (it->second.texture) SDL_DestroyTexture(it->second.texture);
    it = m.shapes.erase(it);
  }
  for (auto it = m.images.begin(); it != m.images.end();) {
    if (!it->second.data.expired()) {
      ++it;
      continue;
    }
    it->second.destroy();
    it = m.images.erase(it);
  }
}

std::shared_ptr<const ImageData> Renderer::snapshot(const DisplayObject& object) {
  Impl& m = *impl_;
  int w = 0, h = 0;
  m.outputSize(w, h);
  if (w <= 0 || h <= 0) return nullptr;
  SDL_Texture* canvas = SDL_CreateTexture(m.sdl, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, w, h);
  if (!canvas) return nullptr;
  SDL_Texture* previous = SDL_GetRenderTarget(m.sdl);
  std::optional<SDL_Rect> clip = m.clipRect;
  if (SDL_SetRenderTarget(m.sdl, canvas) != 0) {
    SDL_DestroyTexture(canvas);
    return nullptr;
  }
  m.clipRect.reset();
  SDL_RenderSetClipRect(m.sdl, nullptr);
  SDL_SetRenderDrawColor(m.sdl, 0, 0, 0, 0);
  SDL_RenderClear(m.sdl);
  const Stage& stage = Stage::current();
  double cw = stage.contentWidth(), ch = stage.contentHeight();
  Affine toPixels{cw > 0 ? w / cw : 1, 0, 0, ch > 0 ? h / ch : 1, 0, 0};
  Affine placed = toPixels * object.contentTransform();
  if (object.kind() == ObjectKind::Group) {
    // The object's own visibility and alpha are left out, so a hidden group can be pictured.
    for (const auto& child : static_cast<const Group&>(object).children())
      m.drawObject(*this, *child, placed * child->localTransform(), 1);
  } else {
    m.drawObject(*this, object, placed, 1);
  }
  m.submit();
  SDL_RenderFlush(m.sdl);
  SDL_Surface* pixels = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  bool read =
      pixels && SDL_RenderReadPixels(m.sdl, nullptr, SDL_PIXELFORMAT_RGBA32, pixels->pixels, pixels->pitch) == 0;
  SDL_SetRenderTarget(m.sdl, previous);
  SDL_DestroyTexture(canvas);
  m.clipRect = clip;
  if (!read) {
    if (pixels) SDL_FreeSurface(pixels);
    return nullptr;
  }
  return images::fromSurface(pixels, "snapshot");
}

void Renderer::present() {
  Impl& m = *impl_;
  if (!m.window) return;
  if (m.keepFrames && !m.presented && m.copyOf != m.frame) m.readBack();
  m.presented = true;
  SDL_RenderPresent(m.sdl);
}

std::vector<std::uint8_t> Renderer::readPixels() const {
  const Impl& m = *impl_;
  if (m.target) {
    const SDL_Surface* s = m.target;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(s->w) * static_cast<std::size_t>(s->h) * 4);
    const auto* src = static_cast<const std::uint8_t*>(s->pixels);
    std::size_t row = static_cast<std::size_t>(s->w) * 4;
    for (int y = 0; y < s->h; ++y)
      std::memcpy(out.data() + row * static_cast<std::size_t>(y), src + static_cast<std::size_t>(s->pitch) * y, row);
    return out;
  }
  m.ensureCopy();
  return m.copy;
}

Color Renderer::pixel(int x, int y) const {
  const Impl& m = *impl_;
  const std::uint8_t* p = nullptr;
  if (m.target) {
    if (x < 0 || y < 0 || x >= m.target->w || y >= m.target->h) return {0, 0, 0, 0};
    p = static_cast<const std::uint8_t*>(m.target->pixels) + static_cast<std::size_t>(m.target->pitch) * y + 4 * x;
  } else {
    m.ensureCopy();
    if (x < 0 || y < 0 || x >= m.copyW || y >= m.copyH) return {0, 0, 0, 0};
    p = m.copy.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(m.copyW) + x) * 4;
  }
  return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}

namespace {

// The surface as PNG bytes, through an SDL stream that appends to a text.
bool encodePng(SDL_Surface* surface, std::string& out) {
  SDL_RWops* stream = SDL_AllocRW();
  if (!stream) return false;
  stream->type = SDL_RWOPS_UNKNOWN;
  stream->hidden.unknown.data1 = &out;
  stream->size = [](SDL_RWops* rw) -> Sint64 {
    return static_cast<Sint64>(static_cast<std::string*>(rw->hidden.unknown.data1)->size());
  };
  stream->seek = [](SDL_RWops* rw, Sint64, int whence) -> Sint64 {
    // The encoder only writes forward; telling the position is all it asks.
    if (whence != RW_SEEK_CUR) return SDL_SetError("PNG stream: no seeking");
    return static_cast<Sint64>(static_cast<std::string*>(rw->hidden.unknown.data1)->size());
  };
  stream->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
  stream->write = [](SDL_RWops* rw, const void* data, size_t size, size_t count) -> size_t {
    static_cast<std::string*>(rw->hidden.unknown.data1)->append(static_cast<const char*>(data), size * count);
    return count;
  };
  stream->close = [](SDL_RWops* rw) -> int {
    SDL_FreeRW(rw);
    return 0;
  };
  return IMG_SavePNG_RW(surface, stream, 1) == 0;
}

// RGBA rows as a PNG, one row at a time: each is made straight (when asked), filtered
// and deflated as it comes, so no second picture the size of the frame is made, as a
// whole-map render's frame can be a quarter of a gigabyte. Each row takes the filter
// of the five that leaves the smallest sum of bytes taken as signed (the choice
// libpng makes too); deflate runs at level 3, where a whole-map render of noisy
// tiles took half the time of zlib's default level for a file 15 % larger.
constexpr int kPngLevel = 3;

void appendBigEndian(std::string& out, std::uint32_t v) {
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
  out.append(bytes, 4);
}

// A chunk: its length (filled in by closeChunk once its data follows) and type.
std::size_t openChunk(std::string& out, const char* type) {
  const std::size_t at = out.size();
  out.append(4, '\0');
  out.append(type, 4);
  return at;
}

void closeChunk(std::string& out, std::size_t at) {
  const std::size_t length = out.size() - at - 8;
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(length >> (24 - 8 * i));
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + at + 4), static_cast<uInt>(length + 4));
  appendBigEndian(out, static_cast<std::uint32_t>(crc));
}

// Row filters: each byte less its prediction from the byte of the pixel before (a),
// the byte above (b) and the one above that pixel (c); the sum of the result's
// bytes taken as signed is what the choice between them goes by.
template <typename Predict>
unsigned long filterRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t size, std::uint8_t* out,
                        Predict predict) {
  unsigned long sum = 0;
  const auto put = [&](std::size_t x, int a, int b, int c) {
    const auto v = static_cast<std::uint8_t>(row[x] - predict(a, b, c));
    out[x] = v;
    sum += v < 128 ? v : 256u - v;
  };
  // The first pixel has none before it; past it, no test per byte.
  for (std::size_t x = 0; x < 4 && x < size; ++x) put(x, 0, above[x], 0);
  for (std::size_t x = 4; x < size; ++x) put(x, row[x - 4], above[x], above[x - 4]);
  return sum;
}

std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

bool encodePng(const std::uint8_t* pixels, int w, int h, std::size_t pitch, bool straighten, std::string& out,
               std::string& why) {
  if (w <= 0 || h <= 0) {
    why = "the picture is empty";
    return false;
  }
  out.assign("\x89PNG\r\n\x1a\n", 8);
  std::size_t at = openChunk(out, "IHDR");
  appendBigEndian(out, static_cast<std::uint32_t>(w));
  appendBigEndian(out, static_cast<std::uint32_t>(h));
  out.append("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, the five filters, no interlace
  closeChunk(out, at);

  const std::size_t row = static_cast<std::size_t>(w) * 4;
  std::vector<std::uint8_t> previous(row, 0), current(row);
  std::vector<std::uint8_t> filtered[5];
  for (auto& f : filtered) f.resize(row + 1);
  z_stream zs{};
  if (deflateInit(&zs, kPngLevel) != Z_OK) {
    why = "the deflater could not start";
    return false;
  }
  std::vector<std::uint8_t> chunk(std::size_t{1} << 18);
  bool ok = true;
  // Deflates `data` (all of it when `flush` is Z_FINISH), an IDAT chunk per full buffer.
  auto deflateInto = [&](const std::uint8_t* data, std::size_t size, int flush) {
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    do {
      zs.next_out = chunk.data();
      zs.avail_out = static_cast<uInt>(chunk.size());
      const int rc = deflate(&zs, flush);
      if (rc == Z_STREAM_ERROR) return false;
      const std::size_t made = chunk.size() - zs.avail_out;
      if (made > 0) {
        at = openChunk(out, "IDAT");
        out.append(reinterpret_cast<const char*>(chunk.data()), made);
        closeChunk(out, at);
      }
    } while (zs.avail_out == 0 || (flush == Z_FINISH && zs.avail_in > 0));
    return true;
  };
  for (int y = 0; y < h && ok; ++y) {
    const std::uint8_t* src = pixels + pitch * static_cast<std::size_t>(y);
    std::memcpy(current.data(), src, row);
    if (straighten)
      for (std::size_t x = 0; x < row; x += 4) {
        std::uint8_t* p = current.data() + x;
        const int a = p[3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c)
          p[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255, (p[c] * 255 + a / 2) / a));
      }
    const std::uint8_t* r = current.data();
    const std::uint8_t* above = previous.data();
    const unsigned long sums[5] = {
        filterRow(r, above, row, filtered[0].data() + 1, [](int, int, int) { return 0; }),
        filterRow(r, above, row, filtered[1].data() + 1, [](int a, int, int) { return a; }),
        filterRow(r, above, row, filtered[2].data() + 1, [](int, int b, int) { return b; }),
        filterRow(r, above, row, filtered[3].data() + 1, [](int a, int b, int) { return (a + b) / 2; }),
        filterRow(r, above, row, filtered[4].data() + 1, [](int a, int b, int c) { return paeth(a, b, c); }),
    };
    const int chosen = static_cast<int>(std::min_element(sums, sums + 5) - sums);
    filtered[chosen][0] = static_cast<std::uint8_t>(chosen);
    ok = deflateInto(filtered[chosen].data(), row + 1, Z_NO_FLUSH);
    std::swap(previous, current);
  }
  ok = ok && deflateInto(nullptr, 0, Z_FINISH);
  deflateEnd(&zs);
  if (!ok) {
    why = "the picture could not be deflated";
    return false;
  }
  closeChunk(out, openChunk(out, "IEND"));
  return true;
}

}  // namespace

bool Renderer::savePng(const std::filesystem::path& path) const {
  const Impl& m = *impl_;
  SDL_Surface* surface = m.target;
  if (!surface) m.ensureCopy();
  const std::uint8_t* pixels = surface ? static_cast<const std::uint8_t*>(surface->pixels) : m.copy.data();
  const int w = surface ? surface->w : m.copyW, h = surface ? surface->h : m.copyH;
  const std::size_t pitch = surface ? static_cast<std::size_t>(surface->pitch) : static_cast<std::size_t>(m.copyW) * 4;
  // A frame cleared to nothing and drawn over with the blend mode holds its colours
  // times their opacity; a PNG holds them straight, so a pixel not fully opaque is
  // divided back: (255, 0, 0) at half opacity is written as such, not as (128, 0, 0).
  // Over an opaque background the frame is opaque (but for SDL's rounding of an
  // edge to 254) and is written as it is.
  const bool straighten = m.background.a < 1;
  // Encoded in memory first, then saved atomically: a write that fails (a full
  // disk, a device) leaves the old file as it was and is reported, never a
  // picture cut short.
  std::string png;
  std::string why;
  const bool rgba = !surface || surface->format->format == SDL_PIXELFORMAT_RGBA32;
  bool encoded = rgba && pixels != nullptr && encodePng(pixels, w, h, pitch, straighten, png, why);
  if (!rgba) {
    encoded = encodePng(surface, png);
    if (!encoded) why = SDL_GetError();
  }
  // Folders are the caller's to make: a missing one is a failure, as for any write.
  std::error_code ec;
  const bool folder = !path.has_parent_path() || std::filesystem::is_directory(path.parent_path(), ec);
  bool ok = encoded && folder && files::writeTextAtomic(path, png);
  if (encoded && !ok) why = folder ? "the file could not be written" : "its folder does not exist";
  if (!ok) console::writeLine("savePng: cannot write '" + path.string() + "': " + why);
  return ok;
}

SDL_Renderer* Renderer::sdl() const { return impl_->sdl; }
SDL_Window* Renderer::sdlWindow() const { return impl_->window; }

ListenerId Renderer::addCustomDraw(CustomDraw hook) {
  ListenerId id = nextListenerId();
  customHooks().push_back({id, std::move(hook)});
  return id;
}

bool Renderer::removeCustomDraw(ListenerId id) {
  auto& hooks = customHooks();
  auto it = std::find_if(hooks.begin(), hooks.end(), [id](const Hook& h) { return h.id == id; });
  if (it == hooks.end()) return false;
  hooks.erase(it);
  return true;
}

void Renderer::drawImage(const std::shared_ptr<const ImageData>& image, Image::Source source, const Affine& toPixels,
                         Bounds box, Color modulate, Image::Filter filter) {
  impl_->drawImage(image, source, toPixels, box, modulate, filter);
}

}  // namespace platform
