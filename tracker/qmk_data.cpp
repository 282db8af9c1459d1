// QMK's one data structure; initStartupData puts it in its start-up state.
#include "tracker/qmk_data.h"

QmkData qmk{};
