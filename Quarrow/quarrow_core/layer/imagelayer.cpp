// The image layer (work in progress).
#include "Quarrow/quarrow_core/layer/imagelayer.hpp"

namespace quarrow {

Ref<ImageLayer> ImageLayer::createLayer(Map&, const Value&, const Value&) { return Ref<ImageLayer>(new ImageLayer()); }

}  // namespace quarrow
