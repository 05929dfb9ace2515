// Files and other programs. Whatever goes wrong here throws, and so fails the test: a missing tool too.
#pragma once

#include <filesystem>

#include "tests/support/bytes.h"

// A fresh directory that is removed with all its files.
class Scratch {
public:
    Scratch();
    Scratch(const Scratch&) = delete;
    ~Scratch();

    std::string path(const std::string& name = "") const { return directory_ / name; }
    std::string write(const std::string& name, const Bytes& contents) const;  // returns the path

private:
    std::filesystem::path directory_;
};

Bytes read_file(const std::string& path);

struct Outcome {
    int status;
    std::string output;  // standard output and standard error
};

Outcome try_shell(const std::string& command);
std::string shell(const std::string& command);

std::string project_file(const std::string& name);
std::string package_file(const std::string& package, const std::string& name);

Bytes xz(const Bytes& data, const std::string& options);

// `root` is the body of the root node in Devicetree source; `preamble` stands in front of that node.
Bytes compile_tree(const std::string& root, const std::string& preamble = "");

// Real ARM code and its data, repeated with variations if more is wanted than there is.
Bytes arm_code(size_t size);
