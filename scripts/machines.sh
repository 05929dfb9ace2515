# The emulated board and the firmware files, for the scripts that boot an image. To be sourced.

# The guest's serial line and the test kernel's report both go to standard output.
run_qemu() {
    timeout --foreground 120 qemu-system-arm -cpu cortex-a15 -m 512 -nodefaults -display none -serial stdio \
        -semihosting "$@" </dev/null 2>&1
}

package_file() {
    dpkg -L "$1" | grep -m 1 "/$2\$"
}
