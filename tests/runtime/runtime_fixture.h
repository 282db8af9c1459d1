// Shared set-up of the runtime tests: a headless machine whose C: is a fresh host folder, and a
// fatal handler that throws instead of ending the test process.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "platform/pc/critical_error.h"
#include "platform/dos/dos_memory.h"
#include "platform/machine.h"
#include "runtime/fatal.h"
#include "runtime/record_list.h"
#include "tests/support/temp_folder.h"

struct FatalRaised {
    FatalCondition condition;
};

class RuntimeTest : public ::testing::Test {
protected:
    TempFolder folder{"runtime"};
    std::filesystem::path root;

    void SetUp() override {
        root = folder.path();
        platform::MachineConfig config;
        config.drives.push_back({'C', root.string(), platform::DriveKind::fixed});
        platform::startHeadless(config);
        dos::setMemoryLimit(0);
        platform::faults::clearAll();
        setFatalHandler([](FatalCondition c) { throw FatalRaised{c}; });
    }

    void TearDown() override {
        setFatalHandler(nullptr);
        platform::faults::clearAll();
        dos::setMemoryLimit(0);
    }

    std::vector<uint8_t> hostFile(const std::string& name) const {
        std::ifstream in(root / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void writeHostFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(root / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

// Runs `body` and answers the fatal condition it raised (nothing raised fails the test).
template <typename Body>
FatalCondition fatalOf(Body body) {
    try {
        body();
    } catch (const FatalRaised& raised) {
        return raised.condition;
    }
    ADD_FAILURE() << "no fatal condition raised";
    return static_cast<FatalCondition>(0xFF);
}

// A record of `size` bytes that starts with the decimal number n (zero-padded to 6) and is
// filled with a byte derived from n, so each record is distinct and never starts with FFh FFh.
inline std::vector<uint8_t> numbered(uint32_t n, uint32_t size) {
    std::vector<uint8_t> r(size, static_cast<uint8_t>('a' + n % 26));
    std::string digits = std::to_string(1000000 + n).substr(1);
    for (size_t i = 0; i < digits.size() && i < size; ++i) r[i] = static_cast<uint8_t>(digits[i]);
    return r;
}

inline void fillList(RecordList& list, uint32_t count) {
    listCreate(list);
    for (uint32_t n = 1; n <= count; ++n) listAppendRecord(list, numbered(n, list.recordSize).data());
}

// The number of the record that listNext gives next (0 at the end).
inline uint32_t nextNumber(RecordList& list) {
    uint8_t* r = listNext(list);
    if (!r) return 0;
    return static_cast<uint32_t>(std::stoul(std::string(reinterpret_cast<char*>(r), 6)));
}
