// Start-up services of the engine that both programs call.
#pragma once
#include <cstdint>

// Installs the critical-error handler (form 00082) as the platform's INT 24h hook, and the
// runtime's fatal handler (pop-ups 00041, 00042, 00043, 00046, 00081).
void installCriticalErrorHandler();
void installFatalPopups();

// Video segment and mono test (once); monoDisplay is true on a mode-7 display.
void findVideoSegment();
extern bool monoDisplay;

// Mouse reset: present when the driver answers; the pointer goes to the runner's cursor cell.
void resetMouse();

// The key reader of the engine: diagnostic line, keyboard buffer emptied, mouse turned into keys.
uint16_t readKey();

// The message of a critical error in words, as form 00082 shows it (45 characters, blank-padded).
void criticalErrorMessage(uint8_t code, uint8_t drive, char out[45]);
