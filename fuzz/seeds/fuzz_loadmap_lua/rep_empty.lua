return { width = 1, height = 1, tilewidth = 1, tileheight = 1, layers = {}, s = string.rep('', 2^53) }
