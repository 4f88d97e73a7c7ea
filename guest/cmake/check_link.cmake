# cmake -P script run after each guest link: reads the linker map and fails the build when the program's variables
# in the console RAM (0x7000-0x73FF) leave less than KZ_STACK_BYTES below the stack top at 0x7400, since the stack
# would silently overwrite them at run time.   -DMAP=<file.map>
set(ram_first 0x7000)
set(ram_end 0x7400)
set(stack_bytes 192)
file(STRINGS ${MAP} lines REGEX "^_[A-Z_]+ +[0-9A-F]+ +[0-9A-F]+ ")
math(EXPR limit "${ram_end} - ${stack_bytes}")
foreach(line ${lines})
    string(REGEX MATCH "^(_[A-Z_]+) +([0-9A-F]+) +([0-9A-F]+)" _ "${line}")
    set(area ${CMAKE_MATCH_1})
    math(EXPR addr "0x${CMAKE_MATCH_2}")
    math(EXPR area_size "0x${CMAKE_MATCH_3}")
    math(EXPR area_end "${addr} + ${area_size}")
    if(addr GREATER_EQUAL ${ram_first} AND addr LESS ${ram_end} AND area_end GREATER ${limit})
        message(FATAL_ERROR "${MAP}: area ${area} ends at ${area_end}, leaving under ${stack_bytes} bytes of stack")
    endif()
endforeach()
