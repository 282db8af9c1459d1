// The program's process: the DOS version, the prefix (command tail, environment), EXEC of a
// child, exit.
#pragma once
#include <cstdint>
#include <string>

namespace dos {

// The program segment prefix as far as the programs read it.
struct ProgramPrefix {
    uint8_t tailLength;     // 80h
    char tail[127];         // 81h: the command tail, ended by CR
};
const ProgramPrefix& programPrefix();
// The whole command line in the tail's form (a blank before each argument, the host path of an
// existing file as its DOS path), without the prefix's limit of 126 characters: what a program
// reads its own switches from, so that none is lost past that limit.
const std::string& commandLine();

// 30h: the DOS version the programs see, major in the low byte, minor in the high byte.
uint16_t version();

// Value of a variable of the program's DOS environment (PATH in DOS form, "C:\BIN;C:\USR\BIN").
// Empty when not set.
std::string environmentValue(const char* name);

// 4B00h: load and execute. `program` is a DOS path; `tail` is the DOS command tail (length
// byte first, text, CR). Words of the tail that are DOS paths on a mapped drive reach the child
// as host paths. The terminal is the child's for its run (Ctrl+C and Ctrl+Z reach the child;
// a stopped child stops this program too) and is taken back and repainted afterwards.
uint16_t execute(const char* program, const uint8_t* tail);
// 4Dh: exit code of the last child.
uint16_t childExitCode();

// 4Ch: end the program with an exit code; the terminal is restored first.
[[noreturn]] void exitProgram(uint8_t code);

// Path helpers of the boundary: host path of a DOS path on a mapped drive (empty when none),
// and DOS path of a host path (empty when it lies on no mapped drive).
std::string hostPath(const char* dosPath);
std::string dosPathOf(const std::string& hostPath);
// The DOS path of a host folder that a program must write in (a file named on its command
// line), through a substitute drive when it lies on no mapped drive, as a file named on the
// command line gets one; empty when it is no folder or lies on a pseudo file system.
std::string reachHostFolder(const std::string& hostFolder);

// What a host path (absolute or from the working folder) names, a link at its end not followed:
// for a file named on the command line that the program is to make or replace.
enum class HostEntry { missing, file, link, folder, device, fifo, socket };
HostEntry hostEntry(const std::string& hostPath);

// DOS path of the folder that holds the running program, with a final "\\" (empty when that
// folder lies on no mapped drive). Programs installed together are found through it.
std::string programDirectory();

}  // namespace dos
