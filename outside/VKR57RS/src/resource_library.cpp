// VKR57RS carries no code: the status monitor's dialog templates are compiled into it
// (tools/rescomp); the monitor finds them with FindResourceW on the handle LoadLibraryW gives it.
