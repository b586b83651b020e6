// Fields and release shared by every layer kind.
#include "Quarrow/quarrow_core/layer/layer.hpp"

namespace quarrow {

std::string Layer::layerType() const { return std::string(field("_type").asText()); }

void Layer::destroy() { removeSelf(); }

void markStillAncestors(const platform::DisplayObject& object) {
  for (platform::Group* g = object.parent(); g != nullptr; g = g->parent())
    if (g->isStill()) g->markChanged();
}

std::size_t countBodies(const platform::DisplayObject& root) {
  std::size_t n = root.body() != nullptr ? 1 : 0;
  // Only groups have children, so the kind is checked before the cast. The root's own body counts
  // too.
  if (root.kind() == platform::ObjectKind::Group)
    for (const auto& child : static_cast<const platform::Group&>(root).children()) n += countBodies(*child);
  return n;
}

}  // namespace quarrow
