# The front door. CMake and scripts/ do the work; each target first installs the packages that it lacks.
#
#   make boot                                      boot the test kernel in QEMU, from a boot loader and from UEFI
#   make test                                      every test, and the format and lint checks
#   make image KERNEL=file OUT=file [ZERO_FILL=n]  pack a raw kernel
#   make bench [KERNEL=file]                       instructions for each unpacked byte
#   make fuzz [FUZZ_SECONDS=n]                     fuzz the decompressor and the option parser

FUZZ_SECONDS ?= 600

# File names reach the scripts through the environment, unexpanded, so that any character may stand in them.
override KERNEL := $(value KERNEL)
override OUT := $(value OUT)
override ZERO_FILL := $(value ZERO_FILL)
export KERNEL OUT ZERO_FILL

.PHONY: boot test image bench fuzz clean arm-build host-build emulator
.NOTPARALLEL:
.SILENT:

boot: arm-build emulator
	scripts/boot-test-kernel.sh

test: host-build emulator
	scripts/lint.sh
	ctest --test-dir build/host --parallel "$$(nproc)" --output-on-failure --no-tests=error --timeout 300

image: arm-build
	scripts/pack-image.sh "$$KERNEL" "$$OUT" "$${ZERO_FILL:-0}"

bench: arm-build emulator
	tests/bench/bench.sh "$$KERNEL"

fuzz: host-build
	tests/fuzz/fuzz.sh build/host build/fuzz -max_total_time=$(FUZZ_SECONDS)

clean:
	rm -rf build

arm-build:
	scripts/install-packages.sh image
	scripts/build.sh arm --toolchain "$$PWD/cmake/arm-none-eabi.cmake"

host-build: arm-build
	scripts/install-packages.sh tests
	scripts/build.sh host -DCMAKE_CXX_COMPILER=clang++

emulator:
	scripts/install-packages.sh emulator
