// The image layer: one picture at its natural size with its top-left corner at
// the layer's position, and the layer's props and fields from its properties.
// Leans on the platform's images and the property language (functions.hpp).
#include "Quarrow/quarrow_core/layer/imagelayer.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/load/paths.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "Quarrow/quarrow_core/misc/screen.hpp"
#include "Quarrow/quarrow_core/misc/tint.hpp"
#include "quarrow_platform/display/ImageSheet.hpp"
#include "quarrow_platform/files/Files.hpp"

namespace quarrow {

namespace {

// The record's `x` (or `y`): where older maps put the picture in its layer. Tiled
// writes 0 there and places the layer by `offsetx` and `offsety`, which the map
// build gives every layer as its position.
double coordinate(const Value& record, const char* field) { return record.get(field).asNumber(0); }

// The most copies a repeated picture is drawn in: a tiny picture repeated over a
// large map would otherwise make a display object per pixel or so.
constexpr double kMostCopies = 4096;

// Tiled repeats a picture (`repeatx`, `repeaty`) from where it stands, across the
// whole view. The copies cover the map and one screen more on every side, so that
// the view finds them wherever the camera and the layer's parallax take it.
void repeat(ImageLayer& layer, const Value& record, const Value& mapData, const std::string& file,
            const platform::Image& picture, const std::optional<platform::Color>& colour) {
  const bool across = record.get("repeatx").truthy(), down = record.get("repeaty").truthy();
  const double w = picture.width(), h = picture.height();
  if ((!across && !down) || !(w > 0) || !(h > 0)) return;
  const Value stats = mapData.get("stats");
  const screen::Metrics& screen = screen::current();
  const double x0 = coordinate(record, "x"), y0 = coordinate(record, "y");
  // Copies i (across) and j (down) of the picture, the one already made at 0, 0.
  auto range = [](double from, double size, double low, double high) {
    return std::pair{std::floor((low - from) / size), std::ceil((high - from) / size)};
  };
  auto [i1, i2] =
      across ? range(x0, w, -screen.width, stats.get("width").asNumber(0) + screen.width) : std::pair{0.0, 0.0};
  auto [j1, j2] =
      down ? range(y0, h, -screen.height, stats.get("height").asNumber(0) + screen.height) : std::pair{0.0, 0.0};
  if ((i2 - i1 + 1) * (j2 - j1 + 1) > kMostCopies) {
    tellwick::alert(Value("Warning: the picture of image layer '" + record.get("name").toString() +
                          "' would be repeated more than " + platform::formatNumber(kMostCopies) +
                          " times; the repeat beyond them is not drawn."));
    // As many as fit, around the picture itself.
    const double keep = across && down ? std::floor(std::sqrt(kMostCopies)) : kMostCopies;
    auto around = [keep](double& first, double& last) {
      first = std::max(first, -std::floor(keep / 2));
      last = std::min(last, first + keep - 1);
    };
    if (across) around(i1, i2);
    if (down) around(j1, j2);
  }
  for (double i = i1; i <= i2; ++i)
    for (double j = j1; j <= j2; ++j) {
      if (i == 0 && j == 0) continue;
      Ref<platform::Image> copy = platform::display::newImage(&layer, file);
      copy->setPosition(x0 + i * w + w * 0.5, y0 + j * h + h * 0.5);
      if (colour) copy->setTint(*colour);
    }
}

}  // namespace

Ref<ImageLayer> ImageLayer::createLayer(Map&, const Value& layerRecord, const Value& dirTree, const Value& mapData) {
  Value properties = layerRecord.get("properties");
  const Value set = functions::getProperties(properties.isTable() ? properties : Value::table(), "image", true);

  Ref<ImageLayer> layer(new ImageLayer());
  layer->setFieldValue("props", Value::table());

  // Tiled writes an empty `image` for a layer whose picture was never chosen;
  // such a layer shows nothing rather than the platform's placeholder.
  const Value imageText = layerRecord.get("image");
  if (imageText.isText() && !imageText.asText().empty()) {
    // Read from where the path leads after its links, which must be inside the
    // root, against the map's directory.
    const paths::Named named = paths::locate(mapData, dirTree, imageText.asText());
    const std::string& path = named.shown;
    const std::optional<std::filesystem::path>& file = named.file;
    if (!file) tellwick::error(Value(paths::outsideRoot("Image layer picture", named)));
    // Its header says its size before it is decoded; one whose header cannot be
    // read is left to the image loader (which shows the placeholder).
    if (auto size = platform::images::probeSize(file->string())) {
      const std::string problem = platform::images::sizeProblem(*size);
      if (!problem.empty()) tellwick::error(Value("Image layer picture (\"" + path + "\") is " + problem + "."));
    }
    Ref<platform::Image> picture = platform::display::newImage(layer.get(), file->string());
    picture->setPosition(coordinate(layerRecord, "x") + picture->width() * 0.5,
                         coordinate(layerRecord, "y") + picture->height() * 0.5);
    const std::optional<platform::Color> colour = tint::parse(layerRecord.get("tintcolor"));
    if (colour) picture->setTint(*colour);
    layer->image = picture;
    layer->setFieldValue("image", picture.value());
    repeat(*layer, layerRecord, mapData, file->string(), *picture, colour);
  }

  functions::addProperties(set, "props", layer->props());
  functions::addProperties(set, "layer", Value(static_cast<platform::Object*>(layer.get())));
  return layer;
}

}  // namespace quarrow
