// The image layer: a group that shows one picture with its top-left corner at
// the layer's position, with props and fields from its layer properties.
#pragma once

#include "Quarrow/quarrow_core/layer/layer.hpp"

namespace quarrow {

class ImageLayer : public Layer {
 public:
  // The picture is read from the place loadMap recorded in `mapData`; for a record
  // without one, from the resource directory joined with `dirTree`.
  static Ref<ImageLayer> createLayer(Map& map, const Value& layerRecord, const Value& dirTree,
                                     const Value& mapData = Value());
  Ref<platform::DisplayObject> image;
};

}  // namespace quarrow
