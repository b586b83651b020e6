// The image layer: a group that shows one picture with its top-left corner at
// the layer's position, with props and fields from its layer properties.
#pragma once

#include "Quarrow/quarrow_core/layer/layer.hpp"

namespace quarrow {

class ImageLayer : public Layer {
 public:
  static Ref<ImageLayer> createLayer(Map& map, const Value& layerRecord, const Value& dirTree);
  Ref<platform::DisplayObject> image;
};

}  // namespace quarrow
