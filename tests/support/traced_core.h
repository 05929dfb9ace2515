// Runs the built code under Unicorn and records what an emulator without caches cannot show: every system-register
// access and cache operation. It plays the system registers and HYP mode itself, so it can be any core. It also fails
// the test at any unaligned access, and at any access near address 0 unless the image lies there.
#pragma once

#include <unicorn/unicorn.h>

#include <functional>
#include <set>

#include "tests/support/image.h"

class TracedCore {
public:
    static constexpr uint32_t RETURN_ADDRESS = 0x00100000;

    TracedCore(const Image& image, uint32_t load_address);
    TracedCore(const TracedCore&) = delete;
    ~TracedCore();

    uint32_t reg(int number) const;  // 0 to 15
    void set_reg(int number, uint32_t value);
    uint32_t cpsr() const;
    uint32_t spsr() const;
    void set_spsr(uint32_t value);
    Bytes read(uint32_t address, size_t size) const;
    void write(uint32_t address, const Bytes& bytes);
    uint32_t address_of(const std::string& symbol) const { return load_address_ + image_[symbol]; }

    // Runs from `symbol`, with the arguments in r0 on, until pc is `goal` (true) or the code spins on the spot (false).
    bool run(const std::string& symbol, std::initializer_list<uint32_t> arguments, uint32_t goal);

    // A routine that must return; gives r0.
    uint32_t call(const std::string& symbol, std::initializer_list<uint32_t> arguments = {});

    // Has `action` run whenever the instruction at `address` is about to.
    void at(uint32_t address, std::function<void()> action) { watches_[address] = std::move(action); }

    // By name. A write changes the value, unless the register is in `read_only`.
    std::map<std::string, uint32_t> system_registers = {
        {"MIDR", 0x414fc0f0}, {"CTR", 0x8444c004}, {"ID_MMFR0", 5}, {"SCTLR", 0x00c50078}};
    std::set<std::string> read_only;
    bool in_hyp = false;
    int dirty_rounds = 0;  // how often the test-and-clean operation finds the cache dirty

    // "NAME" for an operation, "NAME=hex" for a write, "NAME?" for a read of any but an identification register.
    std::vector<std::string> trace;
    std::vector<uint32_t> loads;
    std::set<uint32_t> stored_bytes;
    std::string debug_output;
    uint32_t lowest_sp = UINT32_MAX;

private:
    void before_instruction(uint32_t pc);
    void before_access(bool store, uint32_t address, int size);
    void play_coprocessor(uint32_t instruction);
    bool play_hyp_mode(uint32_t instruction, uint32_t& next);

    const Image& image_;
    uint32_t load_address_;
    uc_engine* engine_ = nullptr;
    uint8_t* memory_;
    uint32_t goal_ = 0;
    uint32_t previous_pc_[2] = {};
    uint32_t elr_hyp_ = 0;
    std::map<uint32_t, std::function<void()>> watches_;
};

// A trace written as one text, with blanks between the entries.
std::string joined(const std::vector<std::string>& trace);
