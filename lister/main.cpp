// QMKLIST entry: the machine first, then the lister.
#include "lister/lister.h"
#include "platform/dos_process.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
    platform::start(argc, argv);
    platform::requireScreen();
    dos::exitProgram(runLister());
}
