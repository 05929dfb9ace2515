/*
 * Gives Unicorn a flat 32-bit memory with an image in it, and runs the image's routines with a
 * hook before each instruction and each data access. before_instruction stops at the goal or at a
 * spin, runs the watches, and then plays CP15 accesses and HYP instructions itself, moving pc past
 * them so that Unicorn does not execute them. Played register values live in system_registers. A
 * test prepares the registers, uses run or call, and then reads the recordings, which no run
 * clears.
 */
#include "tests/support/traced_core.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <utility>

namespace {

constexpr uint64_t ADDRESS_SPACE = uint64_t{1} << 32;
// Left unmapped unless the image is loaded below it, so that an access through a null pointer ends
// the run with an error. RETURN_ADDRESS is the first address above the gap.
constexpr uint32_t NOTHING_BELOW = 0x100000;
constexpr uint32_t Z_FLAG = 1 << 30;
constexpr size_t MOST_INSTRUCTIONS = 50'000'000;

// The kind decides what the trace shows: nothing for an IDENTITY read, the value for a REGISTER
// write, the bare name for an OPERATION. DCCIMVAC and DCCISW are cache operations but count as
// REGISTER, so that their operand is traced.
enum Kind { IDENTITY, REGISTER, OPERATION };

// Keyed by the hexadecimal digits opc1, CRn, CRm, opc2, as the ARM Architecture Reference Manuals list them.
const std::map<uint32_t, std::pair<std::string, Kind>> CP15 = {
    {0x0000, {"MIDR", IDENTITY}},     {0x0001, {"CTR", IDENTITY}},         {0x0005, {"MPIDR", IDENTITY}},
    {0x0011, {"ID_PFR1", IDENTITY}},  {0x0014, {"ID_MMFR0", IDENTITY}},    {0x0015, {"ID_MMFR1", IDENTITY}},
    {0x0100, {"SCTLR", REGISTER}},    {0x0200, {"TTBR0", REGISTER}},       {0x0201, {"c2.i", REGISTER}},
    {0x0202, {"TTBCR", REGISTER}},    {0x0300, {"DACR", REGISTER}},        {0x0500, {"c5.d", REGISTER}},
    {0x0501, {"c5.i", REGISTER}},     {0x0670, {"region7.d", REGISTER}},   {0x0671, {"region7.i", REGISTER}},
    {0x0700, {"INV_ALL", OPERATION}}, {0x0750, {"ICIALLU", OPERATION}},    {0x0754, {"CP15ISB", OPERATION}},
    {0x0756, {"BPIALL", OPERATION}},  {0x0760, {"INV_D", OPERATION}},      {0x0770, {"INV_ID", OPERATION}},
    {0x07a4, {"DSB", OPERATION}},     {0x07e0, {"CLEAN_D", OPERATION}},    {0x07e1, {"DCCIMVAC", REGISTER}},
    {0x07e2, {"DCCISW", REGISTER}},   {0x07e3, {"TEST_CLEAN", OPERATION}}, {0x07f0, {"CLEAN_U", OPERATION}},
    {0x0870, {"TLBIALL", OPERATION}}, {0x4000, {"VPIDR", REGISTER}},       {0x4005, {"VMPIDR", REGISTER}},
    {0x4100, {"HSCTLR", REGISTER}},   {0x4110, {"HCR", REGISTER}},         {0x4111, {"HDCR", REGISTER}},
    {0x4112, {"HCPTR", REGISTER}},    {0x4113, {"HSTR", REGISTER}},        {0x4c00, {"HVBAR", REGISTER}},
    {0x4c95, {"ICC_HSRE", REGISTER}}, {0x4cb0, {"ICH_HCR", REGISTER}},
};

int register_id(int number) {
    // Unicorn's numbers for these three do not follow on from r12, so 13 picks high[0], the stack
    // pointer.
    constexpr int high[] = {UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};
    return number < 13 ? UC_ARM_REG_R0 + number : high[number - 13];
}

uint32_t get(uc_engine* engine, int id) {
    uint32_t value = 0;
    uc_reg_read(engine, id, &value);
    return value;
}

void set(uc_engine* engine, int id, uint32_t value) { uc_reg_write(engine, id, &value); }

}  // namespace

// The core keeps a reference to the image and looks symbols up in it later, so the image must
// outlive the core.
TracedCore::TracedCore(const Image& image, uint32_t load_address) : image_(image), load_address_(load_address) {
    // Only address space is reserved here. The host supplies a page when it is first touched, and
    // untouched memory reads as zero.
    memory_ = static_cast<uint8_t*>(
        mmap(nullptr, ADDRESS_SPACE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    if (memory_ == MAP_FAILED || uc_open(UC_ARCH_ARM, UC_MODE_ARM, &engine_) != UC_ERR_OK) {
        throw std::runtime_error("cannot start Unicorn");
    }
    const uint32_t first = load_address < NOTHING_BELOW ? 0 : NOTHING_BELOW;
    uc_mem_map_ptr(engine_, first, ADDRESS_SPACE - first, UC_PROT_ALL, memory_ + first);

    // A boot loader owes the image nothing beyond the file.
    write(load_address, image.file + Bytes(image["stack_top"] + 0x10000 - image.file.size(), 0xa5));
    set(engine_, UC_ARM_REG_CPSR, 0x13);  // SVC mode, nothing masked
    // Set after the mode, because r13 is banked and SVC mode has its own. run does not set it
    // again, so a run that ends midway leaves the stack pointer where it was.
    set_reg(13, address_of("stack_top"));

    // Without captures a lambda converts to the C function pointer that Unicorn wants. The object
    // comes in as user data instead, so its address must not change while the hooks exist.
    const uc_cb_hookcode_t on_code = [](uc_engine*, uint64_t address, uint32_t, void* core) {
        static_cast<TracedCore*>(core)->before_instruction(address);
    };
    const uc_cb_hookmem_t on_access = [](uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t,
                                         void* core) {
        static_cast<TracedCore*>(core)->before_access(type == UC_MEM_WRITE, address, size);
    };
    uc_hook hook;
    // A range whose begin, 1, lies above its end, 0, means every address.
    uc_hook_add(engine_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_code), this, 1, 0);
    uc_hook_add(engine_, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_access), this, 1, 0);
    // The watch only notes the character in r0. The image's own debug_putc still runs after it.
    at(address_of("debug_putc"), [this] { debug_output += static_cast<char>(reg(0)); });
}

TracedCore::~TracedCore() {
    // The engine uses memory_ directly, so it has to be closed before the mapping goes.
    uc_close(engine_);
    munmap(memory_, ADDRESS_SPACE);
}

uint32_t TracedCore::reg(int number) const { return get(engine_, register_id(number)); }
void TracedCore::set_reg(int number, uint32_t value) { set(engine_, register_id(number), value); }
uint32_t TracedCore::cpsr() const {
    // Swaps the mode bits for HYP's 0x1a and keeps the rest: 0x600001d3 reads as 0x600001da.
    return in_hyp ? (get(engine_, UC_ARM_REG_CPSR) & ~0x1fU) | 0x1a : get(engine_, UC_ARM_REG_CPSR);
}
uint32_t TracedCore::spsr() const { return get(engine_, UC_ARM_REG_SPSR); }
void TracedCore::set_spsr(uint32_t value) { set(engine_, UC_ARM_REG_SPSR, value); }
Bytes TracedCore::read(uint32_t address, size_t size) const { return bytes_at(memory_ + address, size); }
void TracedCore::write(uint32_t address, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), memory_ + address);
}

bool TracedCore::run(const std::string& symbol, std::initializer_list<uint32_t> arguments, uint32_t goal) {
    int number = 0;
    for (const uint32_t argument : arguments) set_reg(number++, argument);
    set_reg(14, RETURN_ADDRESS);
    goal_ = goal;
    // No ARM instruction lies at an odd address, so the first one cannot pass for a repeat. For
    // the same reason the end address of 1 below is never reached, and before_instruction or the
    // instruction limit ends the run.
    previous_pc_[0] = previous_pc_[1] = 1;
    const uc_err error = uc_emu_start(engine_, address_of(symbol), 1, 0, MOST_INSTRUCTIONS);
    if (error != UC_ERR_OK) throw std::runtime_error(uc_strerror(error) + (" near " + hex(previous_pc_[0])));
    // Two equal entries mean a spin. Different ones, away from the goal, mean that the instruction
    // limit ran out, which Unicorn does not report as an error.
    if (reg(15) != goal && previous_pc_[0] != previous_pc_[1]) throw std::runtime_error("ran away to " + hex(reg(15)));
    return reg(15) == goal;
}

uint32_t TracedCore::call(const std::string& symbol, std::initializer_list<uint32_t> arguments) {
    if (!run(symbol, arguments, RETURN_ADDRESS)) throw std::runtime_error(symbol + " did not return");
    return reg(0);
}

void TracedCore::before_access(bool store, uint32_t address, int size) {
    // A 4-byte access at 0x1002 leaves 2 and fails the test, but the run goes on. previous_pc_[0]
    // is already the instruction making the access, since its code hook came first.
    EXPECT_EQ(address % size, 0U) << "unaligned access by the instruction at " << hex(previous_pc_[0]);
    if (!store) return loads.push_back(address);
    // Kept byte by byte, so that stores of different sizes compare alike: a word at 0x8000 adds
    // 0x8000 to 0x8003.
    for (int i = 0; i < size; ++i) stored_bytes.insert(address + i);
}

void TracedCore::before_instruction(uint32_t pc) {
    previous_pc_[1] = std::exchange(previous_pc_[0], pc);
    // Only a branch to itself counts as a spin; a loop of two instructions does not. The return
    // comes before the watches, so one placed on the goal does not run when the goal is reached.
    if (pc == goal_ || pc == previous_pc_[1]) {
        uc_emu_stop(engine_);
        return;
    }
    lowest_sp = std::min(lowest_sp, reg(13));
    if (const auto watch = watches_.find(pc); watch != watches_.end()) watch->second();

    uint32_t instruction;
    std::memcpy(&instruction, memory_ + pc, sizeof instruction);
    uint32_t next = pc + 4;
    if ((instruction & 0xff000f10) == 0xee000f10) {  // an unconditional MCR or MRC to CP15
        play_coprocessor(instruction);
    } else if (instruction == 0xf57ff06f) {
        trace.push_back("ISB");
    } else if (!play_hyp_mode(instruction, next)) {
        // Left for Unicorn to execute, with pc untouched.
        return;
    }
    set_reg(15, next);
}

void TracedCore::play_coprocessor(uint32_t instruction) {
    // For mcr p15, 0, r0, c7, c14, 1 the fields 0, 7, 14 and 1 give 0x07e1, DCCIMVAC.
    const uint32_t key = (instruction >> 21 & 7) << 12 | (instruction >> 16 & 15) << 8 | (instruction & 15) << 4 |
                         (instruction >> 5 & 7);
    const auto& [name, kind] = CP15.at(key);
    const int number = instruction >> 12 & 15;
    const bool is_read = (instruction & 1 << 20) != 0;

    if (kind == OPERATION) {
        trace.push_back(name);
        // The caller loops until Z is set. With dirty_rounds at 2, two reads leave Z clear and the
        // third sets it.
        if (is_read) set(engine_, UC_ARM_REG_APSR_NZCV, dirty_rounds-- > 0 ? 0 : Z_FLAG);
    } else if (is_read) {
        if (kind == REGISTER) trace.push_back(name + "?");
        // A register that has neither a preset value nor an earlier write reads as 0.
        set_reg(number, system_registers[name]);
    } else {
        trace.push_back(name + "=" + hex(reg(number)));
        if (!read_only.contains(name)) system_registers[name] = reg(number);
    }
}

// The real core stays in SVC mode throughout.
bool TracedCore::play_hyp_mode(uint32_t instruction, uint32_t& next) {
    if ((instruction & 0xffff0fff) == 0xe10f0000) {  // MRS from the CPSR
        set_reg(instruction >> 12 & 15, cpsr());
    } else if ((instruction & 0xfffffff0) == 0xe12ef300) {  // MSR to ELR_hyp
        // The low nine bits hold the mode, the T bit and the interrupt masks. They are noted when
        // ELR_hyp is written, so an SPSR set later does not show.
        trace.push_back("SPSR_hyp=" + hex(spsr() & 0x1ff));
        elr_hyp_ = reg(instruction & 15);
    } else if (instruction == 0xe160006e) {
        trace.push_back("ERET");
        in_hyp = false;
        next = elr_hyp_;
    } else if (instruction == 0xe1400070) {
        trace.push_back("HVC");
        // Saved before next is replaced, so that ERET resumes behind the HVC. With HVBAR at
        // 0x8000, a call from SVC mode enters at 0x8014 and one from HYP mode at 0x8008.
        elr_hyp_ = next;
        next = system_registers["HVBAR"] + (std::exchange(in_hyp, true) ? 0x08 : 0x14);
    } else {
        return false;
    }
    return true;
}

std::string joined(const std::vector<std::string>& trace) {
    std::string text;
    for (const std::string& entry : trace) text += (text.empty() ? "" : " ") + entry;
    return text;
}
