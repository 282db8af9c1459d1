// Placeholder start-up until the screens arrive.
#include "tracker/startup.h"
#include "tracker/qmk_data.h"
#include "platform/machine.h"

QmkData qmk{};

void qmkMain() { platform::end(0); }
