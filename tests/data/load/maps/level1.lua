-- A 4 x 3 map in the form Tiled's Lua export writes, with one tile at column 2, row 3.
local common = require("maps.common")

local cells = common.zeros(12)
cells[(3 - 1) * 4 + 2] = 1

return {
  version = "1.1",
  orientation = "orthogonal",
  width = 4,
  height = 3,
  tilewidth = 32,
  tileheight = 32,
  properties = { name = "level one" },
  tilesets = { common.tileset },
  layers = {
    { type = "tilelayer", name = "walls", visible = true, width = 4, height = 3, data = cells },
    { type = "objectgroup", name = "things", visible = true, objects = {} },
  },
}
