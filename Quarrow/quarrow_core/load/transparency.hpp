// A tileset's `transparentcolor`: the colour of its picture that Tiled shows as
// nothing. Leans on the platform's images and sheets (SDL surfaces).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "quarrow_platform/display/ImageSheet.hpp"

namespace quarrow::transparency {

// The sheet with every pixel of `colour` ("#rrggbb", or "rrggbb" as TMX files
// write it) made transparent, over a copy of its picture; the copy is made once
// per picture and colour while any sheet uses it. A colour that is not of that
// form gives one warning naming `who` and the sheet as it is.
std::shared_ptr<platform::ImageSheet> keyed(const std::shared_ptr<platform::ImageSheet>& sheet, std::string_view colour,
                                            const std::string& who);

}  // namespace quarrow::transparency
