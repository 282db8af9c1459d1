// Fuzzes the loading of QMK.CFG: any bytes as the file must leave a record whose every field
// ends within its width and a page length of 1 to 99, and the dialogs that a run without input
// leaves with Esc must not touch the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include "tests/fuzz/fuzz_drive.h"
#include "shell/config.h"
#include "qmk_data/qmk_data.h"
#include "qmk/startup.h"

namespace {

std::filesystem::path folder;

void start() {
    // D: is the current drive with its root as the current folder, where QMK.CFG is looked for.
    folder = startFuzzDrive("cfg-");
    std::filesystem::create_directories(folder / "R");
}

std::vector<char> fileBytes() {
    std::ifstream in(folder / "QMK.CFG", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (start(), true);
    (void)started;
    const std::vector<char> image(data, data + size);
    {
        std::ofstream out(folder / "QMK.CFG", std::ios::binary | std::ios::trunc);
        out.write(image.data(), static_cast<std::streamsize>(image.size()));
    }
    initStartupData();
    loadConfiguration();

    for (const ConfigField& field : configFieldTable)
        if (std::memchr(recordField(qmk.shell.config, field), 0, field.width) == nullptr) std::abort();
    const uint16_t page = qmk.shell.switches.pageLength;
    if (page < 1 || page > 99) std::abort();
    if (fileBytes() != image) std::abort();
    return 0;
}
