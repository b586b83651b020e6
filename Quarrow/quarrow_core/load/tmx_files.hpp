// Tiled's XML map form (.tmx) and object templates (.tx), read into the record
// form that Tiled's JSON export of the same file gives, so that everything after
// reading is shared with JSON maps. Leans on pugixml.
#pragma once

#include <string>
#include <string_view>

#include "quarrow_platform/value/Value.hpp"

namespace quarrow::tmx_files {

// A map record from the text of a TMX document: the <map> element's attributes
// (numbers as numbers, `infinite` as a boolean), its <properties> as a name ->
// value table, its tilesets (embedded, or `firstgid` and `source` for files of
// their own) and its layers in file order: tile layers with their data as Tiled
// saved it (`encoding` and `compression` beside the base64 or csv text, a list
// of cells for XML <tile> elements, `chunks` for infinite maps), object groups
// with their objects, image layers and groups (`type` "group" with `layers`).
// Absent (and the reason in `why`) when the text is not a map document.
platform::Value decodeMap(std::string_view text, std::string& why);

// An object template from the text of a .tx document: `object` (the object
// record, with only the fields the template sets) and, when the object shows a
// tile, `tileset` ({firstgid, source}). Absent (and why) when it is not one.
platform::Value decodeTemplate(std::string_view text, std::string& why);

}  // namespace quarrow::tmx_files
