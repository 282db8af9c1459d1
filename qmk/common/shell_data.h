// The shell's part of QMK's data: configuration, menu, alert and notice lines, and the buffers
// its forms point at.
#pragma once
#include <cstdint>
#include "forms/engine/field_buffer.h"
#include "qmk/common/config_record.h"

// Edit buffers of the configure dialog (form 00313): each as long as its field's text.
struct ConfigFields {
    FieldBuffer<35> scanDirectory;
    FieldBuffer<35> reportPath;
    FieldBuffer<8> pcName;
    FieldBuffer<12> listerName;
    FieldBuffer<35> includeDrives;
    FieldBuffer<35> excludeDrives;
    FieldBuffer<1> detailModified;
    FieldBuffer<2> linesPerPage;
    FieldBuffer<1> reportModified;
    FieldBuffer<1> reportNew;
    FieldBuffer<1> reportMissing;
    FieldBuffer<1> compareAttributes;
};

#pragma pack(push, 1)
// DOS's EXEC parameter block, 14 bytes: far pointers as offset, then segment.
struct ExecBlock {
    uint16_t environmentSegment;
    uint16_t tailOffset, tailSegment;
    uint16_t fcb1Offset, fcb1Segment;
    uint16_t fcb2Offset, fcb2Segment;
};
#pragma pack(pop)
static_assert(sizeof(ExecBlock) == 14);

struct ShellData {
    ConfigRecord config;          // built-in values before any load
    ConfigSwitches switches;
    bool configDialogUsed;
    char workPath[81];            // shared 80-character path buffer, NUL-terminated
    char foundDirectory[81];
    // alert and notice lines
    FieldBuffer<78> alertText;
    uint8_t alertPending;
    FieldBuffer<77> menuNoticeText;
    uint8_t menuNoticePending;
    uint8_t upcaseNextCopy;
    char nowStamp[12];            // YYMMDDhh:mm and a NUL; "12345612:34" before the first stamp
    // configure dialog
    ConfigFields configFields;
    // main menu (form 00300) and exit confirmation (form 00302)
    ResultBuffer<34> menuChoice;
    FieldBuffer<1> exitAnswer;
    // the report in the lister (forms 00325, 00135, 00139, 00326, 00329)
    uint8_t listerTail[63];       // length byte, a blank and at most 60 path characters, CR
    ExecBlock execBlock;
    uint8_t listerExitCode;       // return code of the last child that ran; 0 until one has
    uint16_t execError;           // DOS error code of the last refused start
    FieldBuffer<13> listerNameShown;
    NumericField<5> execErrorNumber;
    // erase list (form 00334) and its confirmation (form 00335, variant 2)
    char trackerFolderPath[81];   // the listed folder, ending in a backslash
    FieldBuffer<12> eraseName;
    FieldBuffer<1> eraseAnswer;
};

// Every field buffer blank, the built-in configuration and its switches, the first stamp.
void initShellData(ShellData& shell);
