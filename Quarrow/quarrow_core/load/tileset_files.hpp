// Decoding of tileset files that maps keep apart from themselves: Tiled's JSON
// form (.tsj, .json) and its XML form (.tsx), each into a tileset record with the
// fields an embedded tileset has. Leans on the platform JSON reader and pugixml.
#pragma once

#include <string>
#include <string_view>

#include "quarrow_platform/value/Value.hpp"

namespace quarrow::tileset_files {

// A tileset record from the text of a JSON tileset file; absent (and the reason
// in `why`) when the text does not decode to a record.
platform::Value decodeJson(std::string_view text, std::string& why);

// A tileset record from the text of an XML tileset file: the <tileset> element's
// name and sizes, its <image> (as `image`, `imagewidth`, `imageheight` and
// `transparentcolor`), its <tileoffset>, its <properties> as a name -> value
// table (typed as the file says: bool, int, float and object become booleans and
// numbers, class properties tables) and its <tile> elements as a `tiles` list of
// {id, type, image, imagewidth, imageheight, properties, animation}. Margin and
// spacing, which the XML form leaves out when they are 0, are 0 when absent.
// The picture size may be absent (Tiled leaves it out unless asked to keep it).
// Absent (and the reason in `why`) when the text is not a tileset document.
platform::Value decodeXml(std::string_view text, std::string& why);

}  // namespace quarrow::tileset_files
