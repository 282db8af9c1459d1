// QMK's one data structure; initStartupData puts it in its start-up state.
#include "qmk_data/qmk_data.h"

QmkData qmk{};
