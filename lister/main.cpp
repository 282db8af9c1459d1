// QMKLIST entry: the host's --help and --version, the machine, then the lister.
#include "lister/lister.h"
#include "platform/dos/dos_process.h"
#include "platform/machine.h"

namespace {

// Starts the program in a fixed order: host options, machine, screen check, then the lister, whose
// result becomes the exit code.
constexpr const char* usage =
    "Usage: qmklist [FILE]       shows a text file, read-only: a host path or a DOS\n"
    "                            path; without one it asks for the name\n"
    "       qmklist --help | --version\n"
    "Keys: PgDn or Enter, PgUp, Down, Up, Home, End; Right and Left shift the lines;\n"
    "F finds a text, N finds it again; U switches UTF-8 and CP437 (a UTF-8 file is\n"
    "found alone); F1 the help screen; Esc, Q or X leave.\n"
    "The machine, from the environment:\n"
    "  QUILLMARK_DRIVES  L=HOSTDIR[,fixed|removable|remote];...  (C=/ unless given)\n"
    "  NO_COLOR          a monochrome screen\n"
    "Exit codes: 0 when left; 8 when the file cannot be opened, a setting is bad or\n"
    "there is no terminal.\n"
    "Manual: man qmklist; README.md in share/doc/quillmark of the install.\n";

}  // namespace

int main(int argc, char** argv) {
    // Comes ahead of the screen check, so that asking for help or the version does not depend on
    // having a terminal.
    platform::answerHostOptions(argc, argv, usage, "qmklist (Quillmark) " QM_VERSION "\n");
    platform::start(argc, argv);
    platform::requireScreen();
    // runLister gives 0 after the user leaves and 8 after a failed start; exitProgram receives
    // that value unchanged.
    dos::exitProgram(runLister());
}
