/*
 * Runs the Makefile's image target on files in a scratch directory and checks the bytes, messages
 * and files that come out. A good run must match what pack() makes of the same kernel. A refused
 * one must give a single error line, fail, and leave the directory as it was.
 */
#include <gmock/gmock.h>

#include "tests/support/commands.h"
#include "tests/support/image.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// Each test gets a new fixture and with it an empty directory.
struct Packing : testing::Test {
    // Through the Makefile's own recipe, but without bringing the build up to date under the other tests' feet.
    Outcome make_image(const std::string& arguments, const std::string& environment = "") const {
        // The shell sets D first, so that the arguments can name files as $D/... . An outer make
        // passes its options on through MAKEFLAGS and MAKELEVEL, which would change this run, so
        // both are removed. With -o, make takes arm-build as up to date and does not remake it.
        return try_shell("D=" + scratch.path() + "; env -u MAKEFLAGS -u MAKELEVEL " + environment + " make -s -C '" +
                         project_file("") + "' -o arm-build image " + arguments);
    }

    Scratch scratch;
};

TEST_F(Packing, GivesTheSameBytesWhateverTheEnvironmentAndTheNames) {
    const Bytes kernel = arm_code(300000);
    scratch.write("a $kernel's \"name\"", kernel);
    scratch.write("out file", bytes_of("older"));
    // ZERO_FILL=010 must be read as decimal 10, not as octal 8. xz takes options from XZ_OPT and
    // XZ_DEFAULTS too, and these would change the stream if they got through.
    const Outcome outcome = make_image(R"(KERNEL="$D/a \$kernel's \"name\"" OUT="$D/out file" ZERO_FILL=010)",
                                       "XZ_OPT='-0 --block-size=4096' XZ_DEFAULTS='-T4 --memlimit=10MiB'");
    const Bytes expected = pack(kernel, 10).file;
    EXPECT_EQ(outcome.status, 0);
    EXPECT_THAT(outcome.output, HasSubstr(std::to_string(expected.size()) + " bytes (kernel 300000, packed to "));
    EXPECT_TRUE(read_file(scratch.path("out file")) == expected);
}

TEST_F(Packing, WarnsOfAKernelThatFirmwareWillRefuse) {
    scratch.write("kernel", Bytes(0x1000));
    // The two runs differ by one byte of zero fill: the limit itself still passes, and one more
    // only warns.
    EXPECT_THAT(make_image("KERNEL=$D/kernel OUT=$D/out ZERO_FILL=0x1FFA000").output, Not(HasSubstr("warning")));
    const Outcome outcome = make_image("KERNEL=$D/kernel OUT=$D/out ZERO_FILL=0x1FFA001");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_THAT(outcome.output, HasSubstr("warning: UEFI firmware will refuse"));
}

TEST_F(Packing, RefusesBadInputAndLeavesAnOlderFileAlone) {
    scratch.write("kernel", Bytes(4));
    scratch.write("empty", {});
    scratch.write("out", bytes_of("older"));
    // Two more names for the kernel, which a comparison of paths would not recognise.
    shell("cd " + scratch.path() + " && ln kernel hard && ln -s kernel soft");
    const std::pair<std::string, std::string> cases[] = {
        {"OUT=$D/out", "usage"},
        {"KERNEL=$D/kernel", "usage"},
        {"KERNEL=$D/absent OUT=$D/out", "does not exist"},
        {"KERNEL=$D OUT=$D/out", "cannot read"},
        {"KERNEL=$D/empty OUT=$D/out", "is empty"},
        {"KERNEL=$D/kernel OUT=$D", "not a regular file"},
        {"KERNEL=$D/kernel OUT=$D/absent/out", "cannot write"},
        {"KERNEL=$D/kernel OUT=$D/./kernel", "the kernel itself"},
        {"KERNEL=$D/soft OUT=$D/kernel", "the kernel itself"},
        {"KERNEL=$D/kernel OUT=$D/soft", "the kernel itself"},
        {"KERNEL=$D/kernel OUT=$D/hard", "the kernel itself"},
        {"KERNEL=$D/kernel OUT=$D/out ZERO_FILL=-1", "ZERO_FILL"},
        {"KERNEL=$D/kernel OUT=$D/out ZERO_FILL=12k", "ZERO_FILL"},
        {"KERNEL=$D/kernel OUT=$D/out ZERO_FILL=0x", "ZERO_FILL"},
        {"KERNEL=$D/kernel OUT=$D/out ZERO_FILL=0x100000000", "ZERO_FILL"},
        {"KERNEL=$D/kernel OUT=$D/out ZERO_FILL=4294967296", "ZERO_FILL"},
    };
    for (const auto& [arguments, complaint] : cases) {
        const Outcome outcome = make_image(arguments);
        EXPECT_NE(outcome.status, 0) << arguments;
        // The pattern has to match the whole output, so a stray message from the shell or a tool
        // fails the test as well.
        EXPECT_THAT(outcome.output, testing::MatchesRegex("error: [^\n]*" + complaint + "[^\n]*\nmake: [^\n]*\n"));
    }
    EXPECT_EQ(read_file(scratch.path("out")), bytes_of("older"));
    EXPECT_EQ(read_file(scratch.path("kernel")), Bytes(4));
    // No temporary file may stay behind after any of the refusals.
    EXPECT_EQ(shell("ls -A " + scratch.path()), "empty\nhard\nkernel\nout\nsoft\n");
}

}  // namespace
