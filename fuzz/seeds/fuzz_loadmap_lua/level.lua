return {
  version = "1.1",
  orientation = "orthogonal",
  width = 3,
  height = 2,
  tilewidth = 32,
  tileheight = 32,
  properties = { ["physics:enabled"] = "true" },
  tilesets = {
    { name = "t", firstgid = 1, image = "t.png", imagewidth = 64, imageheight = 32, tilewidth = 32, tileheight = 32,
      margin = 0, spacing = 0, tiles = { { id = 0, properties = { a = "1" } }, { id = 1, properties = { b = "2" } } } },
  },
  layers = {
    { type = "tilelayer", name = "walls", visible = true, width = 3, height = 2, data = { 0, 1, 2, 0, 0, 2147483649 } },
    { type = "objectgroup", name = "things", visible = true,
      objects = { { x = 1, y = 2, width = 3, height = 4, name = "g", type = "goal", properties = {} } } },
  },
}
