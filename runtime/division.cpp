// Unsigned 32-bit division for cores without an instruction for it, under the names of the ARM run-time ABI.
#include <stdint.h>

extern "C" {

// The ABI's hook for a zero divisor; image/image.ld makes it halt_division_by_zero.
[[noreturn]] void __aeabi_idiv0();

// The quotient in the low word and the remainder in the high word, which puts them in r0 and r1.
uint64_t __aeabi_uidivmod(uint32_t dividend, uint32_t divisor) {
    if (divisor == 0) __aeabi_idiv0();

    uint32_t quotient = 0;
    for (int bit = 31; bit >= 0; --bit) {
        if (dividend >> bit >= divisor) {
            dividend -= divisor << bit;
            quotient |= 1U << bit;
        }
    }
    return uint64_t{dividend} << 32 | quotient;
}

uint32_t __aeabi_uidiv(uint32_t dividend, uint32_t divisor) {
    return static_cast<uint32_t>(__aeabi_uidivmod(dividend, divisor));
}

}  // extern "C"
