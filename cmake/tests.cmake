# The host build: the portable C++ under ASan and UBSan, the tests, and the fuzz targets. The tests that run the image
# itself take it from the ARM build beside this one.
find_package(GTest REQUIRED)
include(GoogleTest)
enable_testing()

set(SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all)
add_compile_options(${SANITIZERS})
# A position-independent program may be loaded where this ASan keeps its heap, and then crashes at its start.
add_link_options(${SANITIZERS} -no-pie)

# The product with what stands in for the processor, the link-time values and the firmware.
set(HOSTED_SOURCES ${IMAGE_SOURCES} ${STARTUP_SOURCES} ${DECOMPRESS_SOURCES} ${UEFI_SOURCES}
    tests/support/hosted.cpp tests/support/firmware.cpp tests/support/firmware_devices.cpp)
foreach(library hosted hosted_for_fuzzing)
    add_library(${library} STATIC ${HOSTED_SOURCES})
    target_compile_options(${library} PRIVATE -O1 -fno-strict-aliasing)
    target_link_libraries(${library} PUBLIC fdt)
endforeach()
target_compile_options(hosted_for_fuzzing PUBLIC -fsanitize=fuzzer-no-link)

file(GLOB_RECURSE TEST_SOURCES CONFIGURE_DEPENDS tests/*_test.cpp)
add_executable(tavro_tests ${TEST_SOURCES} tests/support/commands.cpp tests/support/emulator.cpp
    tests/support/image.cpp tests/support/traced_core.cpp tests/support/xz_builder.cpp)
target_compile_definitions(tavro_tests PRIVATE PROJECT_ROOT="${PROJECT_SOURCE_DIR}")
target_compile_options(tavro_tests PRIVATE -Wno-missing-field-initializers)
target_precompile_headers(tavro_tests PRIVATE <gmock/gmock.h>)
target_link_libraries(tavro_tests PRIVATE hosted GTest::gmock_main unicorn)
gtest_discover_tests(tavro_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)

foreach(target decoder options)
    add_executable(fuzz_${target} tests/fuzz/${target}.cpp)
    target_link_libraries(fuzz_${target} PRIVATE hosted_for_fuzzing -fsanitize=fuzzer)
endforeach()
add_test(NAME Fuzz.BriefRunFromAFixedSeed
    COMMAND ${PROJECT_SOURCE_DIR}/tests/fuzz/fuzz.sh ${PROJECT_BINARY_DIR} "" -seed=1 -runs=20000)
