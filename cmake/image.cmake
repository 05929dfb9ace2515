# Builds everything of the image but its payload: one archive for each folder, libfdt and the linker script.
# scripts/link-image.sh turns these and an .xz stream into an image.
enable_language(ASM)

set(LIBFDT_PACKAGE ${PROJECT_BINARY_DIR}/libfdt-package)
if(NOT EXISTS ${LIBFDT_PACKAGE})
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-libfdt.sh ${LIBFDT_PACKAGE} COMMAND_ERROR_IS_FATAL ANY)
endif()
include_directories(SYSTEM ${LIBFDT_PACKAGE}/usr/include)

add_custom_command(OUTPUT libfdt.a
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/fit-libfdt-to-armv4.sh ${LIBFDT_PACKAGE}/usr/lib/arm-linux-gnueabi/libfdt.a
            ${PROJECT_BINARY_DIR}/libfdt.a
    DEPENDS scripts/fit-libfdt-to-armv4.sh
    VERBATIM)

add_custom_command(OUTPUT image.ld
    COMMAND ${CMAKE_ASM_COMPILER} -E -P -undef -x assembler-with-cpp -I ${PROJECT_SOURCE_DIR}
            ${PROJECT_SOURCE_DIR}/image/image.ld -o image.ld
    DEPENDS image/image.ld image/layout.h
    VERBATIM)

set(FREESTANDING_CXX
    -ffreestanding -fno-exceptions -fno-rtti -fno-unwind-tables -fno-threadsafe-statics -Wconversion
    -fno-short-enums              # as libfdt was built
    -D_POSIX_C_SOURCE=200809L     # declares strnlen
    -mno-unaligned-access         # memory outside the cacheable window is strongly ordered
    -fPIE "SHELL:-include image/hidden_symbols.h"
    -fno-zero-initialized-in-bss  # the UEFI stub runs before the zero-filled data is cleared
    -ffunction-sections -fdata-sections -Os)
add_compile_options(-marm -mfloat-abi=soft -Wa,--fatal-warnings,--noexecstack
                    "$<$<COMPILE_LANGUAGE:CXX>:${FREESTANDING_CXX}>")

function(add_folder name architecture)
    add_library(${name} STATIC ${ARGN})
    target_compile_options(${name} PRIVATE -march=${architecture})
endfunction()

file(GLOB IMAGE_ASSEMBLY CONFIGURE_DEPENDS image/*.S)
file(GLOB STARTUP_ASSEMBLY CONFIGURE_DEPENDS startup/*.S)
add_folder(image armv4 ${IMAGE_ASSEMBLY} ${IMAGE_SOURCES})
add_folder(runtime armv4 runtime/string.cpp runtime/division.cpp)
add_folder(decompress armv4 ${DECOMPRESS_SOURCES})
add_folder(startup armv4 ${STARTUP_ASSEMBLY} ${STARTUP_SOURCES} startup/debug_output.cpp)
# ARMv5T is the least that can call, and return to, firmware in Thumb state.
add_folder(uefi armv5t ${UEFI_SOURCES} uefi/firmware/processor.S)

# The stub has one entry, and is smaller when the compiler sees all of it at once.
set(STUB_OPTIONS
    -fwhole-program
    -fno-strict-aliasing  # firmware stores untyped pointers in typed variables
    -fno-gcse -fno-jump-tables -fno-move-loop-invariants -fno-tree-loop-im)  # speed-ups that -Os leaves on
set_target_properties(uefi PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
target_compile_options(uefi PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${STUB_OPTIONS}>")

# The loops that see every byte of the kernel are compiled for speed. `make bench` shows what a change is worth.
set(SYMBOL_LOOP_OPTIONS
    -fno-schedule-insns -fno-if-conversion2 -flive-range-shrinkage  # the loop is short of registers
    --param=max-jump-thread-duplication-stmts=50  # go from a mismatch straight to the right level of the plain tree
    -fpeel-loops --param=max-peel-times=0 --param=max-completely-peel-times=6)  # unroll trees of up to six levels
set_source_files_properties(decompress/crc32.cpp decompress/branch_filter.cpp PROPERTIES COMPILE_OPTIONS -O2)
set_source_files_properties(decompress/lzma.cpp PROPERTIES COMPILE_OPTIONS "-O2;${SYMBOL_LOOP_OPTIONS}")

# The test kernel and the tests' boot loader: flat, position-independent programs.
foreach(program kernel loader)
    add_library(test_${program} OBJECT tests/boot/${program}.S)
    add_custom_command(OUTPUT test_${program}.bin
        COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_OBJECTS:test_${program}> test_${program}.bin
        DEPENDS test_${program} $<TARGET_OBJECTS:test_${program}>
        VERBATIM)
endforeach()

# Linking one image runs the linker script's assertions and the check for absolute addresses.
add_custom_command(OUTPUT test_image.bin test_image.elf
    COMMAND ${CMAKE_COMMAND} -E env ARM_BUILD=${PROJECT_BINARY_DIR}
            ${PROJECT_SOURCE_DIR}/scripts/pack-image.sh test_kernel.bin test_image.bin 0 test_image.elf
    DEPENDS image runtime decompress startup uefi libfdt.a image.ld test_kernel.bin
            scripts/pack-image.sh scripts/link-image.sh scripts/check-addresses.sh
    VERBATIM)
add_custom_target(test_programs ALL DEPENDS test_image.bin test_loader.bin)
