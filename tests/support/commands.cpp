/*
 * Gives the tests temporary directories, files and the output of command-line tools. Commands go
 * through try_shell, which reports the status, or through shell, which throws unless it is zero.
 * The helpers that compress data or compile a tree write their input into a Scratch, run the tool
 * there and read the result back before the directory disappears.
 */
#include "tests/support/commands.h"

#include <fstream>

Scratch::Scratch() {
    std::string pattern = std::filesystem::temp_directory_path() / "tavro-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
    directory_ = pattern;
}

Scratch::~Scratch() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::string Scratch::write(const std::string& name, const Bytes& contents) const {
    std::filesystem::create_directories((directory_ / name).parent_path());
    std::ofstream file(path(name), std::ios::binary);
    file.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    // Flushing here brings a full disk to light now, as the stream's destructor would hide it.
    if (!file.flush()) throw std::runtime_error("cannot write " + path(name));
    return path(name);
}

Bytes read_file(const std::string& path) {
    Bytes contents(std::filesystem::file_size(path));
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    if (!file) throw std::runtime_error("cannot read " + path);
    return contents;
}

Outcome try_shell(const std::string& command) {
    // The leading exec redirects the shell itself, so it holds for every part of a compound
    // command: errors join the output, and nothing waits for input.
    FILE* const pipe = popen(("exec 2>&1 </dev/null; " + command).c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string output;
    char block[4096];
    while (const size_t count = fread(block, 1, sizeof block, pipe)) output.append(block, count);
    // This is the raw status from pclose, in which an exit code of 1 does not appear as 1; zero
    // still means success.
    return {pclose(pipe), output};
}

std::string shell(const std::string& command) {
    const Outcome outcome = try_shell(command);
    if (outcome.status != 0) throw std::runtime_error(command + " failed:\n" + outcome.output);
    return outcome.output;
}

std::string project_file(const std::string& name) { return PROJECT_ROOT "/" + name; }

std::string package_file(const std::string& package, const std::string& name) {
    // If no file matches, grep fails and shell throws. Of several matches the first is used.
    const std::string line = shell("dpkg -L " + package + " | grep '/" + name + "$'");
    return line.substr(0, line.find('\n'));
}

Bytes xz(const Bytes& data, const std::string& options) {
    const Scratch scratch;
    // Options from the environment would change the stream, so they are removed. The tool replaces
    // the file with data.xz.
    shell("env -u XZ_OPT -u XZ_DEFAULTS xz -q --no-warn --threads=1 " + options + " " + scratch.write("data", data));
    return read_file(scratch.path("data.xz"));
}

Bytes compile_tree(const std::string& root, const std::string& preamble) {
    const Scratch scratch;
    const std::string source = scratch.write("dts", bytes_of("/dts-v1/; " + preamble + " / { " + root + " };"));
    shell("dtc -q -I dts -O dtb -o " + scratch.path("dtb") + " " + source);
    return read_file(scratch.path("dtb"));
}

// Repeats a real ARM program until there are enough bytes. The first copy stays intact, while in
// later ones every 251st byte is changed by bits 8 to 15 of its position, so that they are not
// plain repeats.
Bytes arm_code(size_t size) {
    static const Bytes program = read_file(package_file("u-boot-qemu", "qemu_arm/u-boot.bin"));
    Bytes code;
    while (code.size() < size) {
        const size_t start = code.size();
        code.insert(code.end(), program.begin(), program.end());
        if (start == 0) continue;
        for (size_t at = start; at < code.size(); at += 251) code[at] ^= at >> 8 & 0xff;
    }
    code.resize(size);
    return code;
}
