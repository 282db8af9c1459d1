// QMK entry: the host's --help and --version, the machine, then the program's own start-up.
#include "platform/machine.h"
#include "qmk/startup.h"

namespace {

// One string literal joined from its pieces, so each line needs its own \n. It repeats limits that
// the parser and the scan hold separately: 364 is maximumKeepCount and 7 the default keepCount, so
// a change there needs one here. The change codes are bits that add up: new and modified files
// together give 1 + 4 = 5.
constexpr const char* usage =
    "Usage: qmk                 the full-screen program (80 x 25 cells)\n"
    "       qmk /SCAN [/QUIET] [/HASH] [/FILES:n] [/REPORT [/HOST]] [/CHANGES:FILE]\n"
    "           [/SINCE:NAME]; qmk /EXCLUDED [/QUIET]; qmk '/?' | --help | --version\n"
    "Quillmark scans the drives into dated tracker files and reports the changes.\n"
    "  /SCAN      the unattended daily scan, at most one a day (/RESCAN: once more)\n"
    "  /QUIET     with /SCAN (or /SINCE): no background and progress windows\n"
    "  /HASH      with /SCAN: the SHA-256 of every file (or QUILLMARK_HASH=sha256)\n"
    "  /FILES:n   with /SCAN: keep n tracker files, today's too (1 to 364; 7)\n"
    "  /REPORT    with /SCAN: compare with the tracker file before today's and write\n"
    "             the report (/HOST: by host path); /REPORT:- to stdout (cron's mail)\n"
    "  /CHANGES:FILE  the changes as JSON Lines by host path (/CHANGES:- to stdout)\n"
    "  /SINCE:NAME  compare with that tracker file, kept; without /SCAN: the newest\n"
    "  /EXCLUDED  what QMK.EXC leaves out today;  /FLEET[:-|:FILE]  every PC folder\n"
    "The machine, from the environment:\n"
    "  QUILLMARK_DRIVES  L=HOSTDIR[,fixed|removable|remote];...  (C=/ unless given)\n"
    "  QUILLMARK_LPT1    a file or device, |command args, or empty (|lp when lp is\n"
    "                    on PATH unless given); QUILLMARK_LPT2 the same (none)\n"
    "  QUILLMARK_MEMORY  memory in KiB;  QUILLMARK_EXCLUDE  a pattern file (QMK.EXC)\n"
    "  QUILLMARK_REPORT  classic or host (the report's layout);  NO_COLOR  monochrome\n"
    "Exit codes: 0 done; /REPORT, /CHANGES: 1 to 7 (1 new, 2 missing, 4 modified),\n"
    "/FLEET +32 changed +64 stale; 8 bad setting or no terminal; 13 to 21 failed.\n"
    "Manual: man qmk; README.md in share/doc/quillmark of the install.\n";

}  // namespace

// Has no return statement because qmkMain is [[noreturn]]: it ends through dos::exitProgram, which
// gets the exit code.
int main(int argc, char** argv) {
    // Has to see the arguments before qmkMain does: the switch table has no --help or --version,
    // so parseCommandTail would refuse either as an unknown argument. QM_VERSION must be a string
    // literal to join its neighbours.
    platform::answerHostOptions(argc, argv, usage, "qmk (Quillmark) " QM_VERSION "\n");
    // Ctrl+C is how a terminal user leaves: here it leaves as Esc does, through the questions.
    platform::setCtrlC(platform::CtrlC::actsAsEsc);
    // Must precede qmkMain, which uses the DOS and BIOS services from its first steps and takes no
    // arguments itself: parseCommandTail reads the line back through dos::commandLine.
    platform::start(argc, argv, platform::WorkingFolder::onADrive);
    qmkMain();
}
