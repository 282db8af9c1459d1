// The form runner: the one way anything reaches the screen.
#pragma once
#include <cstddef>
#include <cstdint>

// One-shot request flags: set right before runForm, all cleared by it.
struct FormRequest {
    bool showOnly;
    bool drawInPlace;
    bool waitKeyAfter;
    uint8_t startItem;  // 1-based; 0 and 1 mean the first item
    bool forceRestore;
    bool resetBlink;
    bool openOnly;
    bool closeOnly;
    bool boxReenter;
};
extern FormRequest formRequest;
// pauseTicks (runtime/dos_services.h) is the tenth request: ticks to wait after the run.

extern uint16_t lastKey;        // BIOS key word of the last key the run read
extern bool keptStatusWindow;

// Base of the running program's data structure: item data and result offsets are relative to it.
// With a size, item buffers that would lie outside the data are left alone.
void setProgramData(void* base);
void setProgramData(void* base, size_t size);
template <class T>
void setProgramData(T* data) {
    setProgramData(static_cast<void*>(data), sizeof(T));
}
uint8_t* programData();

// The number (1-based, as startItem takes it) of the item of `form` that edits `buffer`, a buffer in
// the program's data; 0 (the first item) when none does. Lets a caller name the item a check puts
// the cursor on by what it edits, whatever the items' order.
uint8_t itemEditing(uint8_t* form, const void* buffer);

// Runs a stored form (its first byte, 16-byte aligned, writable); returns `cancelled`.
bool runForm(uint8_t* form);
