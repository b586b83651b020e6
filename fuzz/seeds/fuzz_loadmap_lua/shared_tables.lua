local t = { 1, 2, 3 } for i = 1, 25 do t = { t, t } end return { width = 1, height = 1, tilewidth = 1, tileheight = 1, layers = {}, x = t }
