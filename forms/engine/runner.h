// The form runner: the one way anything reaches the screen.
#pragma once
#include <cstddef>
#include <cstdint>

// How one run of a form goes, handed to runForm with the form; the defaults run it whole: save,
// paint, interact, restore. A pop-up nested in the run starts with a request of its own.
struct FormRequest {
    bool showOnly = false;      // draw, run no interaction and wait for no key
    bool drawInPlace = false;   // neither save the screen under the window nor restore it
    bool waitKeyAfter = false;  // after the interaction of a form with items, wait for one key
    uint8_t startItem = 0;      // 1-based item the interaction starts on; 0 and 1 mean the first
    bool forceRestore = false;  // restore at the end even for a status window
    bool resetBlink = false;    // set the blink bit to bright backgrounds again before drawing
    bool openOnly = false;      // save and draw, no interaction, leave the window open
    bool closeOnly = false;     // draw without saving, no interaction, restore: ends an openOnly
    bool boxReenter = false;    // browse run of a pick list whose window is already open
    uint16_t pauseTicks = 0;    // after the run, wait this many clock ticks or for a key
};

// The key word (scan code high, character low) of the last key a run read: the engine's, like
// the cursor, since it outlasts the run; a browse run's caller acts on the key that ended it.
extern uint16_t lastKey;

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

// Runs a stored form (its first byte, 16-byte aligned, writable) as the request says; returns
// `cancelled`.
bool runForm(uint8_t* form, const FormRequest& request = {});
