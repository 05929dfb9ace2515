// The emulator rig: QEMU with the guest's memory in a file, and its console at the other end of a socket.
#pragma once

#include "tests/support/commands.h"
#include "tests/support/image.h"

constexpr uint32_t CPSR_MODE = 0x1f, CPSR_USER = 0x10, CPSR_SVC = 0x13, CPSR_HYP = 0x1a;
constexpr uint32_t CPSR_IRQ_FIQ_MASKED = 0xc0, CPSR_ABORTS_MASKED = 0x100;

// What the test kernel says it was handed. `control` is HSCTLR in HYP mode and SCTLR otherwise.
struct KernelReport {
    uint32_t r0, r1, r2, pc, cpsr, sctlr, control, probe;
};

class Emulator {
public:
    // With `ram_base` where the board has its 512 MiB.
    explicit Emulator(uint32_t ram_base);
    Emulator(const Emulator&) = delete;
    ~Emulator();

    void write(uint32_t address, const Bytes& bytes);
    Bytes read(uint64_t address, size_t size) const;
    uint32_t word(uint64_t address) const { return read_le(read(address, 4), 0); }

    // `companion` is a shell command for a daemon that QEMU needs and that ends with it.
    void start(const std::string& board, const std::string& arguments, const std::string& companion = "true");
    void wait_for(const std::string& text);
    void type(const std::string& text) const;
    KernelReport wait_for_kernel();

    // So far, without carriage returns.
    const std::string& console() const { return console_; }
    const Scratch& files() const { return files_; }

private:
    Scratch files_;
    uint32_t ram_base_;
    int ram_ = -1;
    int socket_ = -1;
    pid_t process_ = 0;
    std::string console_;
    size_t searched_ = 0;
};

// How the tests' boot loader enters an image.
struct Orders {
    std::string cpu = "cortex-a15";
    uint32_t cpsr = CPSR_SVC;  // its low byte
    uint32_t entry = 0;
    uint32_t r0 = 0xdeadbeef, r1 = 0x1234, r2 = 0;
};

// On a board with RAM at 0 and nothing else. The loader takes the last page of it.
KernelReport run_loader(Emulator& emulator, const Orders& orders);

// Holds a report against the boot protocol, and guest memory against the kernel.
void expect_handoff(const Emulator& emulator, const KernelReport& report, const Bytes& kernel, uint32_t mode);
