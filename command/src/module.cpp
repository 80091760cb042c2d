// VKR57GD.dll: the shared object that carries the command library's exports (the code is in the
// core archive, linked whole).
