// Placeholder form compiler: writes empty outputs until the real compiler lands.
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string header, source;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--header") && i + 1 < argc) header = argv[++i];
        else if (!std::strcmp(argv[i], "--source") && i + 1 < argc) source = argv[++i];
    }
    if (FILE* f = std::fopen(header.c_str(), "w")) { std::fputs("#pragma once\n#include <cstdint>\n", f); std::fclose(f); }
    if (FILE* f = std::fopen(source.c_str(), "w")) { std::fputs("// no forms\n", f); std::fclose(f); }
    return 0;
}
