// BIOS printer (INT 17h) over the machine's printer sinks LPT1 and LPT2.
#pragma once
#include <cstdint>

namespace bios {

// INT 17h status bits.
enum : uint8_t {
    printerTimeout = 0x01,
    printerIoError = 0x08,
    printerSelected = 0x10,
    printerOutOfPaper = 0x20,
    printerAcknowledge = 0x40,
    printerNotBusy = 0x80,
};

// 00h print one byte on port 0 (LPT1) or 1 (LPT2); answers the status after the byte.
uint8_t printByte(uint8_t port, uint8_t byte);
// 02h status of a port.
uint8_t printerStatus(uint8_t port);
// Ends the job in progress on the port, as a printer's end of job: the sink is closed and a
// command sees the end of its input and is waited for. Answers the status, an I/O error when
// the sink did not take the job (the command ended in failure).
uint8_t endPrintJob(uint8_t port);

}  // namespace bios
