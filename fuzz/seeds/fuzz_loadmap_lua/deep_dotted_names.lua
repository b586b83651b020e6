return { width = 1, height = 1, tilewidth = 32, tileheight = 32, layers = {}, properties = { ['props:' .. string.rep('a.', 100) .. 'z'] = '1' } }
