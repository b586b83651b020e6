return { width = 2, height = 2, tilewidth = 0, tileheight = 5e-324, layers = { { type = 'tilelayer', width = 2, height = 2, data = { 1, 1, 1, 1 } } } }
