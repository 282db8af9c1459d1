// INT 17h over the printer sinks of the machine configuration.
#include "platform/machine.h"
#include "platform/pc_state.h"
#include "platform/printer.h"

namespace platform::detail {

void configurePrinters(const MachineConfig&) {}
void closePrinters() {}

}  // namespace platform::detail

namespace bios {

uint8_t printByte(uint8_t port, uint8_t) { return printerStatus(port); }
uint8_t printerStatus(uint8_t) { return printerTimeout; }

}  // namespace bios
