// qm_write_config FILE [field=text ...]: writes a QMK.CFG for the end-to-end scripts and the
// benchmarks. Fields are named as in the record; fields not named keep their built-in texts.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include "qmk_data/config_record.h"

// Lays the field=text arguments over the built-in record in the order given, then writes the
// record's raw bytes. FILE is opened only after every argument has passed, so a refused one leaves
// an existing file as it was. Exit status 2 means a bad command line, 1 a failed write.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [field=text ...]\n", argv[0]);
        return 2;
    }
    ConfigRecord record = builtInConfiguration();
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        // The first '=' splits, so the text may hold more of them.
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const ConfigField* field = nullptr;
        for (const ConfigField& entry : configFieldTable)
            if (name == entry.name) field = &entry;
        // Without this check for npos, equals + 1 below would wrap to 0.
        if (equals == std::string::npos || field == nullptr) {
            std::fprintf(stderr, "%s: not a field=text setting: %s\n", argv[0], argv[i]);
            return 2;
        }
        const std::string text = argument.substr(equals + 1);
        // A field of width 9 takes 8 characters.
        if (text.size() >= field->width) {
            std::fprintf(stderr, "%s: %s holds at most %d characters\n", argv[0], field->name, field->width - 1);
            return 2;
        }
        setConfigField(recordField(record, *field), field->width, text);
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&record), sizeof record);
    // Flushing here also catches a failed open.
    if (!out.flush()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
