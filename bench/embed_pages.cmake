# Writes the start page and its logo into a C++ source file as byte arrays, so the bare
# program serves them from memory, as the application does, without reading any file.
# Called as: cmake -DOUT=<file.cpp> -DINDEX=<index.html> -DICON=<icon.png> -P embed_pages.cmake
function(bytes_of file var)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  set(${var} "${hex}" PARENT_SCOPE)
  set(${var}_size ${size} PARENT_SCOPE)
endfunction()

bytes_of("${INDEX}" index)
bytes_of("${ICON}" icon)
file(WRITE "${OUT}.tmp" "// Generated from the start page and its logo; edit those, not this file.
#include \"bare_pages.hpp\"

namespace {
const unsigned char index_html[] = {${index}};
const unsigned char icon_png[] = {${icon}};
}  // namespace

const BarePage bare_pages[2] = {
    {\"/index.html\", \"text/html\", index_html, ${index_size}},
    {\"/icon.png\", \"image/png\", icon_png, ${icon_size}},
};
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
