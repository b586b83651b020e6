// The image layer: one picture at its natural size with its top-left corner at
// the layer's position, and the layer's props and fields from its properties.
// Leans on the platform's images and the property language (functions.hpp).
#include "Quarrow/quarrow_core/layer/imagelayer.hpp"

#include <filesystem>
#include <optional>
#include <string>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/load/paths.hpp"
#include "Quarrow/quarrow_core/misc/functions.hpp"
#include "display/ImageSheet.hpp"
#include "files/Files.hpp"

namespace quarrow {

namespace {

// The record's `x` (or `y`): where older maps put the picture in its layer. Tiled
// writes 0 there and places the layer by `offsetx` and `offsety`, which the map
// build gives every layer as its position.
double coordinate(const Value& record, const char* field) { return record.get(field).asNumber(0); }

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
    if (!file) tellwick::error(Value("Image layer picture (\"" + path + "\") is outside the resource directory."));
    // Its header says its size before it is decoded; one whose header cannot be
    // read is left to the image loader (which shows the placeholder).
    if (auto size = platform::images::probeSize(file->string())) {
      const std::string problem = platform::images::sizeProblem(*size);
      if (!problem.empty()) tellwick::error(Value("Image layer picture (\"" + path + "\") is " + problem + "."));
    }
    Ref<platform::Image> picture = platform::display::newImage(layer.get(), file->string());
    picture->setPosition(coordinate(layerRecord, "x") + picture->width() * 0.5,
                         coordinate(layerRecord, "y") + picture->height() * 0.5);
    layer->image = picture;
    layer->setFieldValue("image", picture.value());
  }

  functions::addProperties(set, "props", layer->props());
  functions::addProperties(set, "layer", Value(static_cast<platform::Object*>(layer.get())));
  return layer;
}

}  // namespace quarrow
