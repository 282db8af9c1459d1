// QMK entry: the machine first, then the program's own start-up.
#include "platform/machine.h"
#include "qmk/startup.h"

int main(int argc, char** argv) {
    platform::start(argc, argv, platform::WorkingFolder::onADrive);
    qmkMain();
}
