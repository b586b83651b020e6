local w, h = 4, 4
local cells = {}
for y = 1, h do
  for x = 1, w do cells[#cells + 1] = (x + y) % 3 end
end
local map = { width = w, height = h, tilewidth = 16, tileheight = 16, tilesets = {}, layers = {} }
table.insert(map.layers, { type = "tilelayer", name = "a", width = w, height = h, data = cells })
map.layers[2] = { type = "imagelayer", name = "sky", image = ("sky"):upper() .. ".png", x = 0, y = 0 }
map.self = map
return setmetatable(map, { __index = function() return 1 end })
