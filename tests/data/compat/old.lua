return {
  version = "1.1",
  luaversion = "5.1",
  tiledversion = "1.1.6",
  orientation = "orthogonal",
  renderorder = "right-down",
  width = 12,
  height = 8,
  tilewidth = 32,
  tileheight = 32,
  nextobjectid = 7,
  backgroundcolor = { 32, 48, 64 },
  properties = {
    ["digit"] = "5",
    ["enabled"] = "true",
    ["expr"] = "!math!tileWidth*2",
    ["list"] = "!!!{1,2}",
    ["negative"] = "-12",
    ["quoted"] = "\"hi\"",
    ["scale"] = "1.5",
    ["score"] = "55",
    ["title"] = "compat"
  },
  tilesets = {
    {
      name = "compat",
      firstgid = 1,
      tilewidth = 32,
      tileheight = 32,
      spacing = 0,
      margin = 0,
      columns = 8,
      image = "tiles.png",
      imagewidth = 256,
      imageheight = 32,
      tileoffset = {
        x = 0,
        y = 0
      },
      properties = {},
      tilecount = 8,
      tiles = {
        {
          id = 0,
          properties = {
            ["kind"] = "floor"
          }
        },
        {
          id = 1,
          properties = {
            ["name"] = "wall",
            ["physics:bounce"] = "0.1",
            ["physics:enabled"] = "true"
          }
        },
        {
          id = 2,
          properties = {
            ["name"] = "hole",
            ["physics:enabled"] = "true",
            ["physics:isSensor"] = "true"
          }
        },
        {
          id = 4,
          animation = {
            {
              tileid = 4,
              duration = 200
            },
            {
              tileid = 5,
              duration = 200
            }
          }
        },
        {
          id = 7,
          properties = {
            ["physics:radius"] = "!math!tileWidth*2",
            ["props:force"] = "-1.5",
            ["props:push"] = "!!!{1,2}"
          }
        }
      }
    }
  },
  layers = {
    {
      type = "imagelayer",
      id = 1,
      name = "backdrop",
      visible = true,
      opacity = 1,
      offsetx = 0,
      offsety = 0,
      image = "backdrop.png",
      properties = {
        ["layer:yParallax"] = "0.25",
        ["xParallax"] = "0.5"
      }
    },
    {
      type = "tilelayer",
      x = 0,
      y = 0,
      width = 12,
      height = 8,
      id = 2,
      name = "ground",
      visible = true,
      opacity = 1,
      offsetx = 0,
      offsety = 0,
      properties = {
        ["cameraTrackingEnabled"] = "false",
        ["tiles:kind"] = "ground",
        ["xParallax"] = "0.5"
      },
      encoding = "lua",
      data = {
        7, 1, 1, 1, 1, 1, 1, 6, 1, 1, 1, 1,
        1, 1, 7, 1, 1, 1, 1, 1, 1, 6, 1, 1,
        1, 1, 1, 1, 7, 1, 1, 1, 1, 1, 1, 6,
        1, 1, 1, 1, 1, 1, 7, 1, 1, 1, 1, 1,
        1, 6, 1, 1, 1, 1, 1, 1, 7, 1, 1, 1,
        1, 1, 1, 6, 1, 1, 1, 1, 1, 1, 7, 1,
        1, 1, 1, 1, 1, 6, 1, 1, 1, 1, 1, 1,
        7, 1, 1, 1, 1, 1, 1, 6, 1, 1, 1, 1
      }
    },
    {
      type = "tilelayer",
      x = 0,
      y = 0,
      width = 12,
      height = 8,
      id = 3,
      name = "walls",
      visible = true,
      opacity = 1,
      offsetx = 0,
      offsety = 0,
      properties = {
        ["physics:bounce"] = "0.25",
        ["props:level"] = "07",
        ["tiles:isVisible"] = "true"
      },
      encoding = "lua",
      data = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 2, 2, 2, 2, 2147483650, 0, 0, 0, 0, 0,
        0, 0, 1073741826, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 536870920, 3758096392, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4
      }
    },
    {
      type = "objectgroup",
      draworder = "topdown",
      id = 4,
      name = "things",
      visible = true,
      opacity = 1,
      offsetx = 0,
      offsety = 0,
      properties = {
        ["objects:name"] = "thing",
        ["props:count"] = "12"
      },
      objects = {
        {
          id = 1,
          name = "box",
          type = "crate",
          shape = "rectangle",
          x = 64,
          y = 64,
          width = 32,
          height = 32,
          rotation = 15,
          visible = true,
          properties = {
            ["physics:bounce"] = "0.5",
            ["physics:density"] = "2.5",
            ["physics:enabled"] = "true"
          }
        },
        {
          id = 2,
          name = "ball",
          type = "round",
          shape = "ellipse",
          x = 160,
          y = 96,
          width = 32,
          height = 32,
          rotation = 0,
          visible = true,
          properties = {
            ["physics:enabled"] = "true",
            ["physics:radius"] = "16"
          }
        },
        {
          id = 3,
          name = "tri",
          type = "",
          shape = "polygon",
          x = 224,
          y = 160,
          width = 0,
          height = 0,
          rotation = 0,
          visible = true,
          polygon = {
            { x = 0, y = 0 },
            { x = 32, y = 0 },
            { x = 16, y = -24 }
          },
          properties = {
            ["props:kind"] = "!!!{1,2}"
          }
        },
        {
          id = 4,
          name = "line",
          type = "",
          shape = "polyline",
          x = 96,
          y = 192,
          width = 0,
          height = 0,
          rotation = 0,
          visible = true,
          polyline = {
            { x = 0, y = 0 },
            { x = 64, y = 0 },
            { x = 64, y = 32 }
          },
          properties = {
            ["physics:enabled"] = "false"
          }
        },
        {
          id = 5,
          name = "hole",
          type = "",
          shape = "rectangle",
          x = 288,
          y = 224,
          width = 32,
          height = 32,
          rotation = 0,
          gid = 2147483651,
          visible = true,
          properties = {
            ["physics:enabled"] = "true",
            ["physics:isSensor"] = "true"
          }
        },
        {
          id = 6,
          name = "door",
          type = "door",
          shape = "rectangle",
          x = 320,
          y = 32,
          width = 32,
          height = 64,
          rotation = 0,
          visible = true,
          properties = {
            ["props:key"] = "!math!tileWidth*2",
            ["self:name"] = "\"door\""
          }
        }
      }
    }
  }
}
