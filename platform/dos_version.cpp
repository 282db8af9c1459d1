// The DOS version the programs see (30h).
#include "platform/dos.h"

namespace dos {

uint16_t version() { return 0x0005; }  // 5.00

}  // namespace dos
