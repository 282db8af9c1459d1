// formc: compiles form source files into one C++ source of FormResource bytes and a header that
// declares each form's routines.
//
//   formc --struct S --include H --header OUT.h --source OUT.cpp file.form ...
//
// Item data and result offsets are left to the C++ compiler as offsetof(S, member), each under a
// #line of the form's own line, so that a wrong member name is reported where it was written.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "form_compiler.h"

namespace {

// Drives a whole formc run: reads the options, compiles each form file, and writes one C++ source
// and one header for all of them. Every input is tried even after a failure, so one run can report
// faults in several files, but outputs are written only if all succeeded. Generated text is
// gathered line by line in Output objects, whose line count lets #line directives switch between
// the form's numbering and the generated file's own. The exit status is 0 on success and 1
// otherwise.
struct Options {
    std::string structName, include, header, source;
    std::vector<std::string> files;
};

bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i onto the option's value, so the loop does not see that value as an argument of
        // its own, even if it starts with two dashes. It returns false when the option is the last
        // argument.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (a == "--struct") { if (!value(o.structName)) return false; }
        else if (a == "--include") { if (!value(o.include)) return false; }
        else if (a == "--header") { if (!value(o.header)) return false; }
        else if (a == "--source") { if (!value(o.source)) return false; }
        else if (a.rfind("--", 0) == 0) return false;
        else o.files.push_back(a);
    }
    // An empty file list is accepted and yields outputs without forms.
    return !o.structName.empty() && !o.include.empty() && !o.header.empty() && !o.source.empty();
}

std::string hex(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFF);
    return buf;
}

std::string quoted(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        // Escapes just the two characters that would end or alter a C++ string literal.
        if (c == '"' || c == '\\') q.push_back('\\');
        q.push_back(c);
    }
    return q + "\"";
}

// The suffix of a form's routines: "determineDialog" -> "DetermineDialog".
std::string routine(const CompiledForm& form) {
    std::string suffix = form.name;
    // front() needs a non-empty name.
    suffix.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(suffix.front())));
    return suffix;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Lines of a generated file, so that a #line can hand numbering back to the file itself.
class Output {
public:
    explicit Output(std::string path) : path(std::move(path)) {}
    // Each call must add exactly one line without a newline in it, since backHere works out line
    // numbers from the count of entries.
    void line(const std::string& s) { lines.push_back(s); }
    void atForm(const std::string& file, int line) { lines.push_back("#line " + std::to_string(line) + " " + quoted(file)); }
    void backHere() { lines.push_back("#line " + std::to_string(lines.size() + 2) + " " + quoted(path)); }
    bool write() const {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        for (const std::string& l : lines) f << l << '\n';
        // Closing first flushes the buffer, so a failure that only shows then, such as a full
        // disk, still reaches the result. A file that could not be opened gives false as well.
        f.close();
        return static_cast<bool>(f);
    }

private:
    std::string path;
    std::vector<std::string> lines;
};

// LO and HI are macros that main writes at the top of the generated source, so the array needs
// them defined before it.
std::string byteText(const FormByte& b, const std::string& structName) {
    switch (b.kind) {
    case FormByte::OffsetLow: return "LO(offsetof(" + structName + ", " + b.member + "))";
    case FormByte::OffsetHigh: return "HI(offsetof(" + structName + ", " + b.member + "))";
    default: return hex(b.value);
    }
}

void emitForm(Output& out, const CompiledForm& form, const std::string& structName) {
    const std::string array = "form" + routine(form) + "Bytes";
    out.line("");
    out.line("// " + baseName(form.path));
    out.line("alignas(16) static uint8_t " + array + "[] = {");
    for (size_t p = 0; p < form.parts.size(); ++p) {
        const size_t start = form.parts[p].start;
        // A part ends where the next one starts and the last ends with the bytes, so the parts
        // must be in ascending order of start.
        const size_t end = p + 1 < form.parts.size() ? form.parts[p + 1].start : form.bytes.size();
        out.line("    // " + form.parts[p].label);
        const bool items = form.parts[p].label == "items";
        const size_t perLine = items ? 12 : 16;
        for (size_t i = start; i < end; i += perLine) {
            const size_t stop = std::min(end, i + perLine);
            std::string text = "   ";
            int memberLine = 0;
            for (size_t k = i; k < stop; ++k) {
                text += " " + byteText(form.bytes[k], structName) + ",";
                // One text line gets a single #line, so if it holds several member bytes, the last
                // one decides which form line is reported. Zero means that it has none and needs
                // no directive.
                if (form.bytes[k].kind != FormByte::Value) memberLine = form.bytes[k].line;
            }
            if (memberLine) out.atForm(form.path, memberLine);
            out.line(text);
            if (memberLine) out.backHere();
        }
    }
    out.line("};");
    for (const MemberUse& m : form.members) {
        const std::string off = "offsetof(" + structName + ", " + m.member + ")";
        out.atForm(form.path, m.line);
        // The array keeps only the low 16 bits of an offset, so a larger one would be cut silently
        // without this assertion.
        out.line("static_assert(" + off + " <= 0xFFFF, \"" + m.member + ": offset does not fit 16 bits\");");
        // A width of zero means that there is no text size to check.
        if (m.textWidth) {
            // Repeated because the assertion above used up one line; without it this one would be
            // reported a line too low in the form.
            out.atForm(form.path, m.line);
            out.line("static_assert(sizeof(std::declval<" + structName + "&>()." + m.member + ".text) == " +
                     std::to_string(m.textWidth) + ", \"" + m.member + ": its text is not as wide as the item (" +
                     std::to_string(m.textWidth) + ")\");");
        }
        out.backHere();
    }
    out.line("uint8_t* form" + routine(form) + "() { return " + array + "; }");
    out.line("bool run" + routine(form) + "(const FormRequest& request) { return runForm(" + array +
             ", request); }");
}

bool readFile(const std::string& path, std::string& text) {
    // Binary mode hands the bytes on unchanged, carriage returns included.
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::fprintf(stderr, "usage: formc --struct S --include H --header OUT.h --source OUT.cpp file.form ...\n");
        return 1;
    }

    std::vector<CompiledForm> forms;
    std::map<std::string, std::string> names;
    bool failed = false;
    for (const std::string& path : o.files) {
        std::string text;
        if (!readFile(path, text)) {
            std::fprintf(stderr, "%s:1: cannot read the file\n", path.c_str());
            failed = true;
            continue;
        }
        CompiledForm form;
        FormError error;
        if (!compileForm(path, text, form, error)) {
            std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), error.line, error.message.c_str());
            failed = true;
            continue;
        }
        // emplace leaves an existing entry alone, so the first file keeps the name and it->second
        // is that file's path for the message. Two forms of one name would define the same
        // routines twice.
        const auto [it, added] = names.emplace(form.name, path);
        if (!added) {
            std::fprintf(stderr, "%s:%d: form name %s already taken by %s\n", path.c_str(), form.formLine,
                         form.name.c_str(), it->second.c_str());
            failed = true;
            continue;
        }
        forms.push_back(std::move(form));
    }
    if (failed) {
        // No stale outputs: the build must run formc again once the sources are fixed.
        std::remove(o.header.c_str());
        std::remove(o.source.c_str());
        return 1;
    }

    Output header(o.header);
    header.line("// Generated by formc from the form sources; edit those instead.");
    header.line("#pragma once");
    header.line("#include <cstdint>");
    header.line("#include \"forms/engine/runner.h\"");
    for (const CompiledForm& f : forms) {
        header.line("");
        header.line("uint8_t* form" + routine(f) + "();  // " + baseName(f.path) + ": the stored bytes");
        header.line("bool run" + routine(f) +
                    "(const FormRequest& request = {});  // runs it with runForm; returns cancelled");
    }

    Output source(o.source);
    source.line("// Generated by formc from the form sources; edit those instead.");
    source.line("#include <cstddef>");
    source.line("#include <cstdint>");
    source.line("#include <utility>");
    source.line("");
    source.line("#include " + quoted(o.include));
    // Only the file name is written, so the header must be found next to the generated source or
    // on the include path.
    source.line("#include " + quoted(baseName(o.header)));
    source.line("");
    source.line("#define LO(offset) static_cast<uint8_t>((offset) & 0xFFu)");
    source.line("#define HI(offset) static_cast<uint8_t>(((offset) >> 8) & 0xFFu)");
    for (const CompiledForm& f : forms) emitForm(source, f, o.structName);

    // If either file cannot be written, both are removed, so a header is not left behind without
    // its matching source.
    if (!header.write() || !source.write()) {
        std::fprintf(stderr, "formc: cannot write %s or %s\n", o.header.c_str(), o.source.c_str());
        std::remove(o.header.c_str());
        std::remove(o.source.c_str());
        return 1;
    }
    return 0;
}
