/*
 * Runs QEMU as a child process and lets a test reach the guest from outside: through its RAM,
 * which is a file that both sides see, and through its console, which is a socket. A test puts
 * images into RAM with write(), calls start(), waits for console text, and then reads RAM or the
 * kernel's report. wait_for() keeps its place in the text, so successive waits must follow the
 * order of printing. run_loader() goes through that sequence for the test boot loader, and
 * expect_handoff() checks the outcome.
 */
#include "tests/support/emulator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace {

constexpr uint32_t RAM_BYTES = 512 << 20;
constexpr auto PATIENCE = std::chrono::seconds(60);  // only a boot that hangs meets it

void require(bool condition, const std::string& what) {
    if (!condition) throw std::runtime_error(what);
}

}  // namespace

Emulator::Emulator(uint32_t ram_base) : ram_base_(ram_base) {
    ram_ = open(files_.path("ram").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    require(ram_ >= 0 && ftruncate(ram_, RAM_BYTES) == 0, "cannot create the guest's memory");
}

Emulator::~Emulator() {
    if (process_ != 0) {
        // The child leads its own process group, so the negative number also ends a companion that
        // stayed in that group.
        kill(-process_, SIGKILL);
        waitpid(process_, nullptr, 0);
        close(socket_);
    }
    close(ram_);
}

void Emulator::write(uint32_t address, const Bytes& bytes) {
    require(pwrite(ram_, bytes.data(), bytes.size(), address - ram_base_) == std::ssize(bytes), "cannot write memory");
}

Bytes Emulator::read(uint64_t address, size_t size) const {
    // The size is checked before the buffer is allocated. A range that runs past the end shows up
    // as a short pread(): 8 bytes asked for at 4 bytes before the end yield 4, and that throws.
    require(address >= ram_base_ && size <= RAM_BYTES, "not in RAM: " + hex(address));
    Bytes bytes(size);
    const auto offset = static_cast<off_t>(address - ram_base_);
    require(pread(ram_, bytes.data(), size, offset) == std::ssize(bytes), "not in RAM: " + hex(address));
    return bytes;
}

void Emulator::start(const std::string& board, const std::string& arguments, const std::string& companion) {
    // exec lets QEMU take over the shell's process, so process_ is QEMU itself and the death
    // signal set below still applies to it. share=on makes the guest's writes reach the file that
    // read() looks at.
    const std::string command =
        companion + " && exec qemu-system-arm -nodefaults -display none -semihosting" +
        " -object memory-backend-file,id=ram,size=512M,share=on,mem-path=" + files_.path("ram") + " -m 512 -M " +
        board + ",memory-backend=ram " + arguments;
    int ends[2];
    require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "cannot create a socket");
    process_ = fork();
    if (process_ == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(ends[1], standard);
        execlp("sh", "sh", "-c", command.c_str(), nullptr);
        _exit(127);
    }
    // With the parent's copy closed, the read in wait_for() meets the end of the stream once the
    // emulator is gone.
    close(ends[1]);
    socket_ = ends[0];
}

void Emulator::wait_for(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (console_.find(text, searched_) == std::string::npos) {
        require(std::chrono::steady_clock::now() < deadline, "never saw '" + text + "' in:\n" + console_);
        pollfd readable{socket_, POLLIN, 0};
        // Waking after a second at the latest lets the loop check the deadline even while the
        // guest is silent.
        if (poll(&readable, 1, 1000) <= 0) continue;
        char block[4096];
        const ssize_t count = ::read(socket_, block, sizeof block);
        require(count > 0, "the emulator ended before '" + text + "':\n" + console_);
        std::remove_copy(block, block + count, std::back_inserter(console_), '\r');
    }
    searched_ = console_.find(text, searched_) + text.size();
}

void Emulator::type(const std::string& text) const {
    require(send(socket_, text.data(), text.size(), MSG_NOSIGNAL) == std::ssize(text), "cannot type");
}

KernelReport Emulator::wait_for_kernel() {
    wait_for("test kernel: r0");
    // Steps back over " r0", so that the search for " r0=" starts at its space and not in an
    // earlier report.
    const size_t start = searched_ - 3;
    wait_for(", data cache o");
    // Reads the eight hexadecimal digits after " name=". A name that was not printed gives 0.
    const auto field = [&](const std::string& name) -> uint32_t {
        const size_t at = console_.find(" " + name + "=", start);
        return at == std::string::npos ? 0 : std::stoul(console_.substr(at + name.size() + 2, 8), nullptr, 16);
    };
    return {field("r0"),   field("r1"),    field("r2"),      field("pc"),
            field("cpsr"), field("sctlr"), field("control"), field("probe")};
}

KernelReport run_loader(Emulator& emulator, const Orders& orders) {
    constexpr uint32_t address = RAM_BYTES - 0x1000;
    Bytes loader = read_file(project_file("build/arm/test_loader.bin"));
    overwrite(loader, 4, words({orders.r0, orders.r1, orders.r2, orders.cpsr, orders.entry}));
    emulator.write(address, loader);
    // Without the security extensions, a core that has HYP mode comes out of reset in it.
    const bool hyp = (orders.cpsr & CPSR_MODE) == CPSR_HYP;
    emulator.start("none", "-cpu " + orders.cpu + (hyp ? ",has_el3=off" : "") + " -device loader,cpu-num=0,addr=0x" +
                               hex(address));
    return emulator.wait_for_kernel();
}

void expect_handoff(const Emulator& emulator, const KernelReport& report, const Bytes& kernel, uint32_t mode) {
    constexpr uint32_t mmu_and_data_cache = 0x5;
    constexpr uint32_t thumb_state = 0x20;
    EXPECT_EQ(report.r0, 0U);
    // The mask takes in the Thumb bit, which a bare mode number has clear, so this also demands
    // ARM state.
    EXPECT_EQ(report.cpsr & (CPSR_MODE | thumb_state), mode);
    EXPECT_EQ(report.sctlr & mmu_and_data_cache, 0U);
    EXPECT_EQ(report.control & mmu_and_data_cache, 0U);
    EXPECT_TRUE(emulator.read(report.pc, kernel.size()) == kernel) << "the kernel is not intact";
}
