// Record-list figures: appending and sorting a million 24-byte records, and listGoTo at random
// positions of that list. Prints the times; not part of the test run.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include "platform/machine.h"
#include "runtime/record_list.h"

namespace {

// The steady clock never steps back, so a change of the system time cannot distort a figure.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    platform::MachineConfig config;
    config.drives.push_back({'C', "/tmp", platform::DriveKind::fixed});
    platform::startHeadless(config);

    constexpr uint32_t records = 1000000;
    // The 24 must match the size of record and previous and the lengths compared and copied below.
    RecordList list = makeRecordList(24, 10);
    // The fixed seed gives the same records on every run, so figures can be compared.
    std::mt19937 random(12345);
    uint8_t record[24];

    // This time includes creating the list and drawing 24 random letters per record, not the
    // appends alone.
    auto start = std::chrono::steady_clock::now();
    listCreate(list);
    for (uint32_t i = 0; i < records; ++i) {
        for (auto& b : record) b = static_cast<uint8_t>('A' + random() % 26);
        listAppendRecord(list, record);
    }
    const double appendSeconds = secondsSince(start);

    start = std::chrono::steady_clock::now();
    listSort(list);
    const double sortSeconds = secondsSince(start);

    // Check the order once, so the figures belong to a correct sort.
    listGoTo(list, 0);
    // Zero bytes compare below any letter A to Z, so the first record passes without a special
    // case.
    uint8_t previous[24] = {};
    bool ordered = true;
    while (uint8_t* r = listNext(list)) {
        // Only a descending pair fails; equal neighbours count as ordered.
        if (std::memcmp(previous, r, 24) > 0) ordered = false;
        std::memcpy(previous, r, 24);
    }

    constexpr int jumps = 1000000;
    std::uniform_int_distribution<uint32_t> position(1, records);
    uint64_t checksum = 0;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < jumps; ++i) {
        listGoTo(list, position(random));
        // Using each call's result, and printing the sum, keeps the calls from being optimised
        // away.
        checksum += list.currentOffset;
    }
    const double goToSeconds = secondsSince(start);

    std::printf("append %u records of 24 bytes: %.3f s\n", records, appendSeconds);
    std::printf("sort %u records of 24 bytes:   %.3f s (%s)\n", records, sortSeconds,
                ordered ? "ordered" : "NOT ORDERED");
    // For example, 0.05 s over 1,000,000 jumps prints 50.0 ns, the drawing of the position
    // included.
    std::printf("listGoTo at random positions:   %.1f ns per call (%d calls, checksum %llu)\n",
                goToSeconds * 1e9 / jumps, jumps, static_cast<unsigned long long>(checksum));
    listFree(list);
    // Only a wrong order fails the run; slow times do not.
    return ordered ? 0 : 1;
}
