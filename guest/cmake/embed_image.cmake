# cmake -P script: turns one guest image file into a C++ source with its bytes and size.
#   -DIMAGE=<file> -DOUTPUT=<.cpp> -DID=<C identifier>
# The output depends only on the bytes, so two build directories give the same source.
file(READ ${IMAGE} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# 16 bytes per line keeps the file readable in a diff and friendly to the compiler (CMake's regex has no {n}).
string(REPEAT "0x..," 16 sixteen)
string(REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated from ${ID} by guest/cmake/embed_image.cmake; do not edit.
#include <cstdint>

extern const uint8_t kz_guest_data_${ID}[];
extern const uint32_t kz_guest_size_${ID};
const uint8_t kz_guest_data_${ID}[] = {
    ${bytes}
};
const uint32_t kz_guest_size_${ID} = ${size};
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
