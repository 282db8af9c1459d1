// Printing the report through the BIOS printer service, byte by byte.
#include <string>
#include "forms/engine/runner.h"
#include "platform/pc/printer.h"
#include "qmk_data/qmk_data.h"
#include "qmk_forms.h"
#include "runtime/dos_services.h"
#include "runtime/text.h"
#include "tracker/report.h"

namespace {

constexpr uint32_t printBufferParagraphs = 4000;  // 64,000 bytes
constexpr uint32_t printChunk = 4000;

// Time-out, I/O error or out of paper, or a printer that is not selected.
bool printerFailed(uint8_t status) {
    return (status & (bios::printerTimeout | bios::printerIoError | bios::printerOutOfPaper)) != 0 ||
           (status & bios::printerSelected) == 0;
}

// Ends the print job too, so that a print command has the whole report now rather than at the
// next key read; false when the printer did not take the job (lp refused the queue).
bool endPrint(uint8_t port, TextFile& report) {
    const bool taken = !printerFailed(bios::endPrintJob(port));
    memFree(report.textBufferSegment);
    report.textFileClose();
    runPrintingNotice();
    return taken;
}

}  // namespace

void printFile(uint8_t port) {
    runPrintingNotice({.showOnly = true});
    const Segment buffer = memAlloc(printBufferParagraphs);
    TextFile report;
    report.textBufferSegment = buffer;
    const TrackerData& t = qmk.tracker;
    const std::string path = fieldWord(t.reportField.text, sizeof t.reportField.text);
    if (!report.textFileOpen(path.c_str())) {
        endPrint(port, report);
        runPrintOpenFailed();
        return;
    }
    for (;;) {
        if (!report.textFileRead(printChunk)) {
            endPrint(port, report);
            runPrintReadFailed();
            return;
        }
        if (report.textBytesRead == 0) {
            bios::printByte(port, 0x0C);
            if (!endPrint(port, report)) runPrinterError();
            return;
        }
        const uint8_t* bytes = dos::farPointer(buffer);
        for (uint32_t i = 0; i < report.textBytesRead; ++i) {
            if (printerFailed(bios::printByte(port, bytes[i]))) {
                endPrint(port, report);
                runPrinterError();
                return;
            }
        }
    }
}

void printReport() {
    TrackerData& t = qmk.tracker;
    for (;;) {
        if (runPrintMenu() || t.printChoice.choiceIndex == 0) return;
        printFile(t.printChoice.choiceIndex == 1 ? 0 : 1);
    }
}
