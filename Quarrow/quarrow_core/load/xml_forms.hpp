// Pieces of Tiled's XML forms shared by the tileset file reader and the map
// reader: typed properties, <tileset> elements and <object> elements, each into
// the record form the JSON reader gives. Leans on pugixml.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "quarrow_platform/value/Value.hpp"

namespace quarrow::xml_forms {

// Parses an XML document and holds its text to the JSON reader's rules: every
// attribute, element name and text is valid UTF-8 with no NUL character (written
// raw or as a reference such as `&#0;`) and no surrogate (`&#xD800;`). False, with
// the reason naming the element and attribute, when it is not.
bool load(std::string_view text, pugi::xml_document& document, std::string& why);

// A number when the whole text is one, else the text itself, so that a later
// check can say the field is not a number.
platform::Value numberOrText(std::string_view text);

// <properties> to a name -> value table, typed as the map reader types the
// property lists of JSON files: bool, int, float and object become booleans and
// numbers, class properties tables of their members, everything else stays a text.
bool readProperties(const pugi::xml_node& properties, platform::Value& out, std::string& why);

// A <tileset> element (a tileset file's root, or embedded in a map) as a tileset
// record: its attributes, <image>, <tileoffset>, <properties> and <tile>
// elements (`tiles` of {id, type, image, imagewidth, imageheight, properties,
// animation}). Absent, with the reason in `why`, on malformed properties.
platform::Value tileset(const pugi::xml_node& element, std::string& why);

// An <object> element as the JSON form's object record: its attributes and the
// marks Tiled gives its kinds (ellipse, point, polygon, polyline, text).
platform::Value object(const pugi::xml_node& element, std::string& why);

}  // namespace quarrow::xml_forms
