// Start-up services of the engine that both programs call.
#pragma once
#include <cstdint>

// Installs the critical-error handler (the critical-error pop-up) as the platform's INT 24h hook,
// and the runtime's fatal handler (the memory-refused, list-created-twice, list-not-freed,
// list-not-created and no-transfer-buffer pop-ups).
void installCriticalErrorHandler();
void installFatalPopups();

// Video segment and mono test (once); monoDisplay is true on a mode-7 display.
void findVideoSegment();
extern bool monoDisplay;
extern uint16_t VideoSegment;  // B000h on a mode-7 display, else B800h; 0 until found

// Mouse reset: present when the driver answers; the pointer goes to the runner's cursor cell.
void resetMouse();

// The key reader of the engine: diagnostic line, keyboard buffer emptied, mouse turned into keys.
uint16_t readKey();

// The message of a critical error in words, as the critical-error pop-up shows it (45 characters,
// blank-padded). A character device (a printer port: `drive` 0 = LPT1) has errors of its own
// that name the port, not a drive.
void criticalErrorMessage(uint8_t code, uint8_t drive, char out[45], bool device = false);

// The critical-error pop-up and its answer: dos::criticalRetry or dos::criticalFail.
uint8_t criticalErrorHandler(uint8_t drive, uint8_t code, bool device);

// The engine as at program start: runner state, save stack, toggle windows, video segment,
// mouse and diagnostic line. For tests that start the machine afresh.
void resetEngine();
