// Scripting the headless backend in tests: keys, mouse, clock, printer sinks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform::headless {

// Queues key words for bios::readKey / keyAvailable. When the queue is empty readKey answers Esc.
void pushKeys(const std::vector<uint16_t>& keys);
void pushText(const std::string& text);  // plain ASCII typed as key words with scan codes
void clearKeys();
size_t pendingKeys();
// Shift states (INT 16h 02h) for the next reads, one per read; 0 once they are used up.
// Alt held then released alone is {0x08, 0x08, 0}.
void pushShiftStates(const std::vector<uint8_t>& states);

// Mouse events for the INT 33h state; present decides what mouse::reset answers (no mouse
// after startHeadless). Each setMouse queues one event that the next state read reports; a
// press that was reported once and has no event after it is released (a click), so that a
// wait for the release ends.
void setMousePresent(bool present);
void setMouse(uint16_t buttons, int column, int row);

// The clock: ticks since midnight, advanced by hand; each ticks() read advances it by
// `autoStep` (default 1, so waits end).
void setTicks(uint32_t ticks);
void advanceTicks(uint32_t ticks);
void setTickAutoStep(uint32_t step);

// Video mode the headless display reports (3 colour, 7 mono).
void setVideoMode(uint8_t mode);

// Screen text of a row (80 characters, CP437 bytes) for assertions.
std::string rowText(int row);

}  // namespace platform::headless

namespace platform::headless {
// Fixes the date and time that DOS reports (0 year = the host's clock again).
void setDateTime(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                 uint8_t second = 0);
}  // namespace platform::headless
