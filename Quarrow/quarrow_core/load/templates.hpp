// Object templates (.tx, and Tiled's JSON form .tj): an object made from one
// takes every field it leaves out from the template's object, as Tiled does.
#pragma once

#include "Quarrow/quarrow_core/load/paths.hpp"
#include "quarrow_platform/value/Value.hpp"

namespace quarrow::templates {

// Fills in every object with a `template` (in object layers, those inside groups
// too) from its template file, named relative to the map's directory. The
// template's properties come first and the object's own replace those of the
// same name; what neither sets has the value Tiled writes for other objects
// (an empty name and type, a size and rotation of 0, visible). A tile the template shows is given the global id of the
// same tile in the map's tileset kept in the same file. A template that cannot be read, or lies outside the root, is an
// engine error; a tile of a tileset the map does not use is left out with a warning.
void resolve(const platform::Value& mapData, const paths::Place& place);

}  // namespace quarrow::templates
