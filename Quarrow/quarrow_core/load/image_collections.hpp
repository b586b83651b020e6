// Image-collection tilesets: a picture per tile instead of one tileset picture.
// Each tile gets a sheet of its own picture, its size and its global id.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "Quarrow/quarrow_core/load/paths.hpp"
#include "Quarrow/quarrow_core/load/tilesets.hpp"

namespace quarrow::tilesets {

// True for a tileset record without `image` whose `tiles` entries have one each.
bool isImageCollection(const Value& tileset);

// Adds the image-collection tileset at `position` (from 1) to `result`: a null
// sheet, a layout, its tiles' property sets and GID entries for ids 0 to its
// highest tile id, each with the sheet of its own picture. `counter` (ids handed
// out so far) grows by the ids it takes; more than `maxFrames` in all is refused.
// `locate` resolves a picture's name as the map gives it.
void addImageCollection(Tilesets& result, const Value& tileset, int position, const std::string& who, double& counter,
                        double maxFrames, const std::function<paths::Named(std::string_view)>& locate);

}  // namespace quarrow::tilesets
