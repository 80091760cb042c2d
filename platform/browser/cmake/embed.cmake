# Turns the files of the page into a C++ source holding their bytes, so the program carries its
# page and needs no files beside it. Run as a script:
#   cmake -DOUTPUT=<file.cpp> -DFILES="<name>=<path>|..." -P embed.cmake
# The source defines tlx::browser::kPageFiles[] ({name, bytes, size}) and kPageFileCount.
string(REPLACE "|" ";" FILES "${FILES}")
set(body "")
set(table "")
set(index 0)
foreach(entry IN LISTS FILES)
  string(FIND "${entry}" "=" eq)
  string(SUBSTRING "${entry}" 0 ${eq} name)
  math(EXPR start "${eq} + 1")
  string(SUBSTRING "${entry}" ${start} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){20})" "\\1\n  " bytes "${bytes}")
  string(APPEND body "const unsigned char kFile${index}[] = {\n  ${bytes}0x00};\n")
  string(APPEND table "  {\"${name}\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from the page sources at build time; do not edit.
#include \"page_files.h\"

namespace tlx::browser {
namespace {
${body}} // namespace

const PageFile kPageFiles[] = {
${table}};
const std::size_t kPageFileCount = ${index};

} // namespace tlx::browser
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
