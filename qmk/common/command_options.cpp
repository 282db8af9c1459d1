#include "qmk/common/command_options.h"

CommandOptions commandOptions{0, 0, 0, 0, 7, 0, 0};
bool unattendedRun = false;
