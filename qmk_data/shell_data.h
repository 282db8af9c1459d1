// The shell's part of QMK's data: configuration, menu, alert and notice lines, and the buffers
// its forms point at. Every member starts in its start-up state.
#pragma once
#include <cstdint>
#include "forms/engine/field_buffer.h"
#include "qmk_data/config_record.h"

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
    ConfigRecord config = builtInConfiguration();  // before any load
    ConfigSwitches switches = configSwitches(config);
    bool configDialogUsed = false;
    char workPath[81] = {};       // shared 80-character path buffer, NUL-terminated
    char foundDirectory[81] = {};
    // alert and notice lines
    FieldBuffer<78> alertText = blankField<FieldBuffer<78>>();
    uint8_t alertPending = 0;
    FieldBuffer<77> menuNoticeText = blankField<FieldBuffer<77>>();
    uint8_t menuNoticePending = 0;
    uint8_t upcaseNextCopy = 0;
    char nowStamp[12] = "12345612:34";  // YYMMDDhh:mm and a NUL; this until the first stamp
    // configure dialog
    ConfigFields configFields;
    // main menu and exit question
    ResultBuffer<34> menuChoice = blankField<ResultBuffer<34>>();
    FieldBuffer<1> exitAnswer = blankField<FieldBuffer<1>>();
    // the report in the lister (lister-start notice, lister backdrop, program-not-started line,
    // lister-start refused, lister not found)
    uint8_t listerTail[63] = {};  // length byte, a blank and at most 60 path characters, CR
    ExecBlock execBlock = {};
    uint8_t listerExitCode = 0;   // return code of the last child that ran; 0 until one has
    uint16_t execError = 0;       // DOS error code of the last refused start
    FieldBuffer<13> listerNameShown = blankField<FieldBuffer<13>>();
    NumericField<5> execErrorNumber = blankField<NumericField<5>>();
    // erase list and its erase question
    char trackerFolderPath[81] = {};  // the listed folder, ending in a backslash
    FieldBuffer<12> eraseName = blankField<FieldBuffer<12>>();
    FieldBuffer<1> eraseAnswer = blankField<FieldBuffer<1>>();
};
