// The seed and the event log.
#include <gmock/gmock.h>

#include "tests/support/firmware.h"
#include "uefi/handover/event_log.h"
#include "uefi/handover/seed.h"

namespace {

const Bytes FRESH = noise(32);  // what the stand-in's generator gives

struct Seed : testing::Test {
    Seed() { firmware.has_rng = true; }

    void offer_previous(uint32_t length) {
        old_seed = noise(length, 7);
        previous = firmware.place(words({length}) + old_seed);
        firmware.add_table(KNOWN_TABLES.at("seed"), previous);
    }

    Firmware firmware;
    Bytes old_seed;
    uint8_t* previous = nullptr;
};

TEST_F(Seed, FallsBackOnTheDefaultAlgorithm) {
    firmware.fail("GetRNG raw", EFI_UNSUPPORTED);
    EXPECT_EQ(publish_random_seed(), EFI_SUCCESS);
    EXPECT_EQ(firmware.table("seed"), words({32}) + FRESH);
    EXPECT_EQ(firmware.table_type("seed"), 9U);

    Bytes bytes(5);
    EXPECT_EQ(read_firmware_rng(5, bytes.data()), EFI_SUCCESS);
    EXPECT_EQ(bytes, noise(5));
    EXPECT_EQ(firmware.count("GetRNG default"), 2);
}

TEST_F(Seed, CarriesAPreviousOneOverAndWipesIt) {
    offer_previous(512);
    EXPECT_EQ(publish_random_seed(), EFI_SUCCESS);
    EXPECT_EQ(firmware.table("seed"), words({544}) + FRESH + old_seed);
    EXPECT_EQ(firmware.freed_contents[previous], words({512}) + Bytes(512));
}

TEST_F(Seed, LeavesOneThatIsTooLongAlone) {
    offer_previous(513);
    EXPECT_EQ(publish_random_seed(), EFI_SUCCESS);
    EXPECT_EQ(firmware.table("seed"), words({32}) + FRESH);
    EXPECT_EQ(bytes_at(previous, 517), words({513}) + old_seed);
}

TEST_F(Seed, AFailureKeepsThePreviousOneAndFreesNoSecret) {
    offer_previous(8);
    for (const std::string failing : {"InstallTable", "GetRNG raw", "AllocatePool"}) {
        firmware.fail(failing, EFI_DEVICE_ERROR);
        firmware.console_pieces.clear();
        EXPECT_EQ(publish_random_seed(), EFI_DEVICE_ERROR);
        EXPECT_THAT(firmware.console(),
                    testing::EndsWith("\nEFI stub: WARNING: Retaining bootloader-supplied seed only"));
        EXPECT_EQ(firmware.table("seed"), words({8}) + old_seed);
    }
    EXPECT_THAT(firmware.freed_contents,
                testing::AllOf(testing::SizeIs(2), testing::Each(testing::Pair(testing::_, Bytes(44)))));
}

// Events of the TCG EFI Protocol Specification

Bytes sha1_event(uint32_t type, const Bytes& data) {
    return words({0, type}) + Bytes(20) + words({data.size()}) + data;
}

// Lists SHA-1, and an algorithm whose 3-byte digests put what follows them out of alignment.
const Bytes HEADER =
    sha1_event(3, bytes_of({"Spec ID Event03\0", 16}) + words({0, 0, 2, 20 << 16 | 4, 3 << 16 | 0x0b}) + Bytes{0});

Bytes agile_event(uint32_t type, const Bytes& data, uint8_t algorithm = 0x0b) {
    return words({7, type, 2}) + Bytes{algorithm, 0} + noise(3) + Bytes{4, 0} + noise(20) + words({data.size()}) + data;
}

Bytes changed(Bytes bytes, size_t at, const Bytes& to) {
    overwrite(bytes, at, to);
    return bytes;
}

void offer_log(Firmware& firmware, uint32_t format, const Bytes& first, const Bytes& last) {
    const uint32_t location = address_of(firmware.place(first + last));
    if (!firmware.tpm_logs) firmware.tpm_logs.emplace();
    (*firmware.tpm_logs)[format] = {location, last.empty() ? 0 : location + first.size()};
}

Bytes log_table(uint8_t format, const Bytes& log, uint32_t final_bytes = 0) {
    return words({log.size(), final_bytes}) + Bytes{format} + log + Bytes(3);
}

TEST(EventLog, IsCopiedThroughItsLastEventIfThatIsWellFormed) {
    const Bytes event = agile_event(1, noise(5));
    const std::tuple<Bytes, Bytes, bool> cases[] = {
        {HEADER, event, true},
        {HEADER, agile_event(0, noise(1)), true},
        {HEADER, agile_event(1, {}), true},
        {HEADER, agile_event(0, {}), false},
        {HEADER, agile_event(1, noise(5), 0x0c), false},
        {HEADER, changed(event, 8, {1}), false},
        {changed(HEADER, 0, {1}), event, false},
        {changed(HEADER, 4, {4}), event, false},
        {changed(HEADER, 27, {1}), event, false},
        {changed(HEADER, 47, {'!'}), event, false},
        {changed(HEADER, 56, {0}), changed(event, 8, {0}), false},
    };
    for (const auto& [header, last, well_formed] : cases) {
        Firmware firmware;
        offer_log(firmware, 1, {}, sha1_event(1, {}));
        offer_log(firmware, 2, header + event, last);
        publish_tpm_event_log();
        EXPECT_EQ(firmware.table("event log"), log_table(2, header + event + (well_formed ? last : Bytes{})));
    }
}

TEST(EventLog, FallsBackOnFormatOne) {
    Firmware firmware;
    offer_log(firmware, 1, HEADER, sha1_event(1, noise(6)));
    (*firmware.tpm_logs)[2] = {0, 0};
    firmware.add_table(FINAL_EVENTS_TABLE, firmware.place(words({1, 0, 1, 0}) + agile_event(1, {})));
    publish_tpm_event_log();
    EXPECT_EQ(firmware.table("event log"), log_table(1, HEADER + sha1_event(1, noise(6))));
}

TEST(EventLog, CountsTheFinalEventsUpToTheFirstBadOne) {
    const Bytes good = agile_event(1, noise(2));
    const Bytes endless = changed(good, good.size() - 6, words({0xffffffff}));
    const std::tuple<uint64_t, Bytes, size_t> cases[] = {
        {2, good, 2},    {4, good, 4},          {4, agile_event(0, {}), 2},
        {4, endless, 2}, {0x80000000, good, 0}, {0x100000000, good, 0}};
    for (const auto& [count, third, counted] : cases) {
        Firmware firmware;
        offer_log(firmware, 2, HEADER, {});
        firmware.add_table(FINAL_EVENTS_TABLE,
                           firmware.place(words({1, 0, count, count >> 32}) + good + good + third + good));
        publish_tpm_event_log();
        EXPECT_EQ(firmware.table("event log"), log_table(2, {}, counted * good.size())) << count;
    }
}

TEST(EventLog, ALogThatIsTooLargeOrOutOfReachGetsNoTable) {
    const std::string too_large = "EFI stub: ERROR: Unable to allocate memory for event log\n";
    const auto expect_none = [](const std::string& message, auto offer) {
        Firmware firmware;
        offer(firmware);
        publish_tpm_event_log();
        EXPECT_EQ(firmware.console(), message);
        EXPECT_EQ(firmware.count("AllocatePool"), 0);
    };
    for (const uint32_t size : {0xffffffffU, 0xfffffff4U - 32}) {
        expect_none(too_large,
                    [&](Firmware& f) { offer_log(f, 1, {}, changed(sha1_event(1, {}), 28, words({size}))); });
        expect_none(too_large,
                    [&](Firmware& f) { offer_log(f, 2, HEADER, changed(agile_event(1, {}), 39, words({size}))); });
    }
    const std::pair<TpmLog, std::string> places[] = {{{0x2000, 0x1fff}, too_large},
                                                     {{0x2000, 0x100002000}, too_large},
                                                     {{0x100000000, 0}, ""},
                                                     {{0xfffff000, 0x100000000}, ""}};
    for (const auto& place : places) expect_none(place.second, [&](Firmware& f) { f.tpm_logs = {{{2, place.first}}}; });
}

}  // namespace
