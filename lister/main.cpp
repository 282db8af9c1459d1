// QMKLIST entry. The lister's screens come with their own work; until then it ends at once.
#include "lister/lister_data.h"
#include "platform/machine.h"

ListerData lister{};

int main(int argc, char** argv) {
    platform::start(argc, argv);
    platform::end(0);
}
