// VKR57RD carries no code: its bitmaps and icons are drawn at build time (tools/resgen) and
// compiled into it (tools/rescomp); callers find them with FindResourceW and LoadImageW on the
// handle LoadLibraryW gives them.
