-- Shared pieces of the Lua test maps, pulled in with require("maps.common").
local common = {}

function common.zeros(count)
  local cells = {}
  for i = 1, count do cells[i] = 0 end
  return cells
end

common.tileset = {
  name = "walls",
  firstgid = 1,
  image = "../walls.png",
  imagewidth = 64,
  imageheight = 64,
  tilewidth = 32,
  tileheight = 32,
  margin = 0,
  spacing = 0,
  tiles = {
    { id = 0, properties = { ["physics:enabled"] = "true" } },
    { id = 7, properties = { ["physics:bodyType"] = "static" } },
  },
}

return common
