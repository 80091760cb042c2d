// VKR57CC.dll: the shared object that carries the colour library's exports (the code is in the
// core archive, linked whole).
