return require('etc.passwd')
