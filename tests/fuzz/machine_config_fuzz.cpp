// Fuzzes the machine configuration from the environment: the input holds the values of
// QUILLMARK_DRIVES, QUILLMARK_LPT1, QUILLMARK_LPT2 and QUILLMARK_MEMORY parted by NUL bytes (a
// missing part leaves its variable unset). Any values must give either a sound configuration
// or one line of error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "platform/machine.h"

namespace {

const char* const variables[] = {"QUILLMARK_DRIVES", "QUILLMARK_LPT1", "QUILLMARK_LPT2",
                                 "QUILLMARK_MEMORY"};

bool canonical(const std::string& root) {
    if (root.empty() || root[0] != '/') return false;
    if (root == "/") return true;
    if (root.back() == '/') return false;
    for (const char* bad : {"//", "/./", "/../"})
        if (root.find(bad) != std::string::npos) return false;
    const std::string last = root.substr(root.rfind('/'));
    return last != "/." && last != "/..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) parts.emplace_back();
        else parts.back().push_back(static_cast<char>(data[i]));
    }
    // setenv keeps every old value: the variables live in buffers of their own instead.
    static char settings[4][4200];
    for (size_t i = 0; i < 4; ++i) {
        if (i < parts.size()) {
            std::snprintf(settings[i], sizeof settings[i], "%s=%s", variables[i], parts[i].c_str());
            putenv(settings[i]);
        } else {
            unsetenv(variables[i]);
        }
    }
    platform::MachineConfig config;
    std::string error;
    if (!platform::readMachineConfig(config, error)) {
        if (error.empty() || error.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    if (!error.empty() || config.drives.empty() || config.drives.size() > 26) std::abort();
    bool seen[26] = {};
    for (const platform::DriveMapping& d : config.drives) {
        if (d.letter < 'A' || d.letter > 'Z' || seen[d.letter - 'A']) std::abort();
        seen[d.letter - 'A'] = true;
        if (!canonical(d.hostRoot)) std::abort();
    }
    for (const std::string* sink : {&config.lpt1, &config.lpt2})
        if (!sink->empty() && (*sink)[0] != '/' && (*sink)[0] != '|') std::abort();
    if (config.memoryLimitBytes % 1024 != 0) std::abort();
    return 0;
}
