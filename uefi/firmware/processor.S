@ The register reads of processor.h. Each gives r0 and clobbers nothing.
#include "startup/processor.inc"

.macro reader name, instruction:vararg
routine \name
        \instruction
        mov         pc, lr
end_routine
.endm

        .text
        reader      read_cpsr, mrs r0, cpsr
        reader      read_sctlr, read_cp15 r0, SCTLR
        reader      read_hsctlr, read_cp15 r0, HSCTLR
        reader      read_id_mmfr0, read_cp15 r0, ID_MMFR0
