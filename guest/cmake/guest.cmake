# Build rules for guest programs: Z80 code that runs inside the emulated console, compiled with SDCC 4.2
# (sdcc, sdasz80, makebin from the Debian `sdcc` package). Nothing here is a committed binary: every image is built
# from source by these rules, and every image also becomes a C++ array in the static library `kz_guest_images`
# (header guest/guest_images.h), so tests and benchmarks run guest programs without touching the file system.
#
# Functions (call them from guest/<folder>/CMakeLists.txt; guest/CMakeLists.txt adds a folder only when it exists):
#
#   kz_guest_cartridge(NAME <name> SOURCES <file.c|file.s>...
#                      [CODE_LOC <addr>] [DATA_LOC <addr>] [SIZE <bytes>] [NO_CRT0] [CFLAGS <flag>...])
#       A cartridge image `${CMAKE_BINARY_DIR}/guest/<name>.rom` holding the bytes of CPU 0x8000 onward, padded
#       with 0xFF. SIZE defaults to 32768 (the whole cartridge half, 0x8000-0xFFFF); SIZE 16384 or 8192 gives the
#       smaller images of the first 16 or 8 KiB (the link map must fit: makebin cuts at SIZE). guest/common/crt0.s
#       (header at 0x8000, startup at CODE_LOC) comes first on the link line unless NO_CRT0 is given, in which case
#       the first source must carry the header itself. CODE_LOC defaults to 0x8024 (right after the header), DATA_LOC
#       to 0x7000 (the 1 KiB console RAM; the stack grows down from 0x7400). The small C library of guest/common
#       (kz.h: video, controllers, sound, NMI hook, text and font) is linked as an SDCC library, so only the modules a
#       program uses end up in it. Registered in kz_guest_images as <name>.
#
#   kz_guest_boot_rom(NAME <name> SOURCES <file.c|file.s>... [CODE_LOC <addr>] [DATA_LOC <addr>] [CFLAGS ...])
#       A boot ROM: exactly 8,192 bytes at CPU 0x0000, padded with 0xFF. The first source must hold the vectors
#       (an `.area _HEADER (ABS)` with `.org 0`). CODE_LOC defaults to 0x0100, DATA_LOC to 0x7000.
#
#   kz_guest_register_image(NAME <name> FILE <path> [DEPENDS <target-or-file>...])
#       Adds an image built elsewhere (for example a banked mapper image of 64 KiB-1 MiB assembled from parts) to
#       kz_guest_images under <name>. DEPENDS names the target or files that produce FILE.
#
# Each call also adds a target `guest_<name>` that builds the image file, and the image joins `kz_guest_roms`
# (built by default). Names must be unique; they become C identifiers with every non-alphanumeric replaced by '_'.
# Images are reproducible: the same sources give the same bytes in any build directory (no paths or dates inside).

find_program(KZ_SDCC sdcc REQUIRED)
find_program(KZ_SDASZ80 sdasz80 REQUIRED)
find_program(KZ_MAKEBIN makebin REQUIRED)
find_program(KZ_SDAR sdar REQUIRED)

set(KZ_GUEST_OUTPUT_DIR ${CMAKE_BINARY_DIR}/guest)
set(KZ_GUEST_COMMON_DIR ${CMAKE_CURRENT_LIST_DIR}/../common)
get_filename_component(KZ_GUEST_COMMON_DIR ${KZ_GUEST_COMMON_DIR} ABSOLUTE)
set(KZ_GUEST_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KZ_GUEST_CFLAGS -mz80 --std-c11 --opt-code-size)
file(MAKE_DIRECTORY ${KZ_GUEST_OUTPUT_DIR})

set_property(GLOBAL PROPERTY KZ_GUEST_IMAGE_NAMES "")

# _kz_guest_compile(<out-var> <work-dir> <cflags> <sources>...): one .rel per source; returns the .rel list.
function(_kz_guest_compile out_var work_dir cflags)
    set(rels "")
    file(GLOB common_headers ${KZ_GUEST_COMMON_DIR}/*.h ${KZ_GUEST_COMMON_DIR}/*.inc)
    foreach(source ${ARGN})
        get_filename_component(abs ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        get_filename_component(stem ${abs} NAME_WE)
        get_filename_component(ext ${abs} LAST_EXT)
        get_filename_component(src_dir ${abs} DIRECTORY)
        set(rel ${work_dir}/${stem}.rel)
        if(ext STREQUAL ".s")
            # sdasz80 writes the object beside the name given with -o; listings are kept for debugging.
            add_custom_command(OUTPUT ${rel}
                COMMAND ${KZ_SDASZ80} -plosgff -I${KZ_GUEST_COMMON_DIR} -o ${rel} ${abs}
                DEPENDS ${abs} ${common_headers}
                WORKING_DIRECTORY ${work_dir}
                COMMENT "sdasz80 ${stem}.s"
                VERBATIM)
        elseif(ext STREQUAL ".c")
            file(GLOB local_headers ${src_dir}/*.h)
            add_custom_command(OUTPUT ${rel}
                COMMAND ${KZ_SDCC} ${KZ_GUEST_CFLAGS} ${cflags} -I${KZ_GUEST_COMMON_DIR} -I${src_dir} -c ${abs} -o ${rel}
                DEPENDS ${abs} ${common_headers} ${local_headers}
                WORKING_DIRECTORY ${work_dir}
                COMMENT "sdcc ${stem}.c"
                VERBATIM)
        else()
            message(FATAL_ERROR "guest source ${source}: only .c and .s are understood")
        endif()
        list(APPEND rels ${rel})
    endforeach()
    set(${out_var} ${rels} PARENT_SCOPE)
endfunction()

# The shared C library, built once and linked by every guest program that wants it.
function(_kz_guest_common_library)
    get_property(done GLOBAL PROPERTY KZ_GUEST_COMMON_LIB)
    if(done)
        return()
    endif()
    set(work_dir ${KZ_GUEST_OUTPUT_DIR}/obj/common)
    file(MAKE_DIRECTORY ${work_dir})
    file(GLOB lib_sources ${KZ_GUEST_COMMON_DIR}/kz_*.c ${KZ_GUEST_COMMON_DIR}/kz_*.s)
    list(SORT lib_sources)
    _kz_guest_compile(rels ${work_dir} "" ${lib_sources})
    set(lib ${work_dir}/kz.lib)
    add_custom_command(OUTPUT ${lib}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${lib}
        COMMAND ${KZ_SDAR} -rcD ${lib} ${rels}
        DEPENDS ${rels}
        WORKING_DIRECTORY ${work_dir}
        COMMENT "sdar kz.lib"
        VERBATIM)
    set(crt0_rel ${work_dir}/crt0.rel)
    _kz_guest_compile(crt0_rels ${work_dir} "" ${KZ_GUEST_COMMON_DIR}/crt0.s)
    add_custom_target(kz_guest_common DEPENDS ${lib} ${crt0_rel})
    set_property(GLOBAL PROPERTY KZ_GUEST_COMMON_LIB ${lib})
    set_property(GLOBAL PROPERTY KZ_GUEST_CRT0 ${crt0_rel})
endfunction()

# _kz_guest_embed(<name> <rom-file> <depends>...): records the image; kz_guest_finish turns it into a C++ array in
# guest/'s own directory, where the kz_guest_images library lives (custom command outputs are tied to the directory
# that defines them).
function(_kz_guest_embed name file)
    get_property(names GLOBAL PROPERTY KZ_GUEST_IMAGE_NAMES)
    if(name IN_LIST names)
        message(FATAL_ERROR "guest image '${name}' is registered twice")
    endif()
    string(MAKE_C_IDENTIFIER ${name} id)
    set_property(GLOBAL APPEND PROPERTY KZ_GUEST_IMAGE_NAMES ${name})
    set_property(GLOBAL PROPERTY KZ_GUEST_FILE_${id} ${file})
    set_property(GLOBAL PROPERTY KZ_GUEST_DEPENDS_${id} ${ARGN})
endfunction()

# _kz_guest_link(<name> <rom> <code-loc> <data-loc> <makebin-args> <rels>...)
function(_kz_guest_link name rom code_loc data_loc makebin_args)
    set(work_dir ${KZ_GUEST_OUTPUT_DIR}/obj/${name})
    set(ihx ${work_dir}/${name}.ihx)
    get_property(lib GLOBAL PROPERTY KZ_GUEST_COMMON_LIB)
    add_custom_command(OUTPUT ${ihx}
        COMMAND ${KZ_SDCC} -mz80 --no-std-crt0 --code-loc ${code_loc} --data-loc ${data_loc} -o ${ihx} ${ARGN} ${lib}
        COMMAND ${CMAKE_COMMAND} -DMAP=${work_dir}/${name}.map -P ${KZ_GUEST_CMAKE_DIR}/check_link.cmake
        DEPENDS ${ARGN} ${lib} ${KZ_GUEST_CMAKE_DIR}/check_link.cmake kz_guest_common
        WORKING_DIRECTORY ${work_dir}
        COMMENT "link guest ${name}"
        VERBATIM)
    add_custom_command(OUTPUT ${rom}
        COMMAND ${KZ_MAKEBIN} ${makebin_args} ${ihx} ${rom}
        DEPENDS ${ihx}
        COMMENT "makebin ${name}.rom"
        VERBATIM)
    add_custom_target(guest_${name} DEPENDS ${rom})
endfunction()

function(_kz_guest_program kind)
    cmake_parse_arguments(G "NO_CRT0" "NAME;CODE_LOC;DATA_LOC;SIZE" "SOURCES;CFLAGS" ${ARGN})
    if(NOT G_NAME OR NOT G_SOURCES)
        message(FATAL_ERROR "kz_guest_${kind}: NAME and SOURCES are required")
    endif()
    _kz_guest_common_library()
    set(work_dir ${KZ_GUEST_OUTPUT_DIR}/obj/${G_NAME})
    file(MAKE_DIRECTORY ${work_dir})
    _kz_guest_compile(rels ${work_dir} "${G_CFLAGS}" ${G_SOURCES})
    if(NOT G_DATA_LOC)
        set(G_DATA_LOC 0x7000)
    endif()
    set(rom ${KZ_GUEST_OUTPUT_DIR}/${G_NAME}.rom)
    if(kind STREQUAL "boot")
        if(NOT G_CODE_LOC)
            set(G_CODE_LOC 0x0100)
        endif()
        set(makebin_args -s 8192)
    else()
        if(NOT G_CODE_LOC)
            set(G_CODE_LOC 0x8024)
        endif()
        if(NOT G_SIZE)
            set(G_SIZE 32768)
        endif()
        math(EXPR end "32768 + ${G_SIZE}")
        set(makebin_args -s ${end} -o 32768)
        if(NOT G_NO_CRT0)
            get_property(crt0 GLOBAL PROPERTY KZ_GUEST_CRT0)
            list(PREPEND rels ${crt0})
        endif()
    endif()
    _kz_guest_link(${G_NAME} ${rom} ${G_CODE_LOC} ${G_DATA_LOC} "${makebin_args}" ${rels})
    _kz_guest_embed(${G_NAME} ${rom} guest_${G_NAME})
endfunction()

function(kz_guest_cartridge)
    _kz_guest_program(cartridge ${ARGN})
endfunction()

function(kz_guest_boot_rom)
    _kz_guest_program(boot ${ARGN})
endfunction()

function(kz_guest_register_image)
    cmake_parse_arguments(G "" "NAME;FILE" "DEPENDS" ${ARGN})
    if(NOT G_NAME OR NOT G_FILE)
        message(FATAL_ERROR "kz_guest_register_image: NAME and FILE are required")
    endif()
    get_filename_component(file ${G_FILE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
    _kz_guest_embed(${G_NAME} ${file} ${G_DEPENDS})
endfunction()

# Called once by guest/CMakeLists.txt after every folder has registered its images: the registry source and the
# kz_guest_images library.
function(kz_guest_finish)
    get_property(names GLOBAL PROPERTY KZ_GUEST_IMAGE_NAMES)
    add_custom_target(kz_guest_roms ALL)
    set(decls "")
    set(rows "")
    set(sources "")
    foreach(name ${names})
        string(MAKE_C_IDENTIFIER ${name} id)
        get_property(file GLOBAL PROPERTY KZ_GUEST_FILE_${id})
        get_property(depends GLOBAL PROPERTY KZ_GUEST_DEPENDS_${id})
        set(cpp ${KZ_GUEST_OUTPUT_DIR}/embed/${id}.cpp)
        add_custom_command(OUTPUT ${cpp}
            COMMAND ${CMAKE_COMMAND} -DIMAGE=${file} -DOUTPUT=${cpp} -DID=${id}
                    -P ${KZ_GUEST_CMAKE_DIR}/embed_image.cmake
            DEPENDS ${file} ${KZ_GUEST_CMAKE_DIR}/embed_image.cmake ${depends}
            COMMENT "embed guest image ${name}"
            VERBATIM)
        list(APPEND sources ${cpp})
        foreach(dep ${depends})
            if(TARGET ${dep})
                add_dependencies(kz_guest_roms ${dep})
            endif()
        endforeach()
        string(APPEND decls "extern const uint8_t kz_guest_data_${id}[];\nextern const uint32_t kz_guest_size_${id};\n")
        string(APPEND rows "        {\"${name}\", kz_guest_data_${id}, kz_guest_size_${id}},\n")
    endforeach()
    list(LENGTH names count)
    if(count EQUAL 0)
        set(rows "        {nullptr, nullptr, 0},\n")
    endif()
    set(KZ_GUEST_DECLS "${decls}")
    set(KZ_GUEST_ROWS "${rows}")
    set(KZ_GUEST_COUNT ${count})
    configure_file(${KZ_GUEST_CMAKE_DIR}/registry.cpp.in ${KZ_GUEST_OUTPUT_DIR}/embed/registry.cpp @ONLY)
    add_library(kz_guest_images STATIC ${KZ_GUEST_OUTPUT_DIR}/embed/registry.cpp ${sources})
    target_include_directories(kz_guest_images PUBLIC ${CMAKE_SOURCE_DIR})
    add_dependencies(kz_guest_images kz_guest_roms)
endfunction()
