// File, memory and DOS services: thin calls to DOS, list transfers to and from files, text-file
// reads and the timed pause.
#pragma once
#include <cstdint>
#include <string>
#include "platform/dos/dos_memory.h"

using dos::Segment;

// The list a transfer fills or writes (runtime/record_list.h, which uses these services).
struct RecordList;

bool fileOpenRead(const char* path, uint16_t& handle);
bool fileCreate(const char* path, uint16_t& handle);
void fileClose(uint16_t handle);
// A file replaced whole: written under a temporary name in the target's folder and renamed over
// the target only once complete, so a failed write, a fatal stop or a signal leaves the old file
// as it was. Several may be written at once, or one after another.
bool replacementCreate(const char* path, uint16_t& handle);
// Closes the file; if `complete` and the close went well, it takes the target's place, else it
// is removed. True when the target was replaced.
bool replacementClose(uint16_t handle, bool complete);
// One console line on a DOS handle; its CR LF reaches the host as LF. False when the handle
// did not take it all.
bool writeLine(uint16_t handle, const std::string& text);
Segment memAlloc(uint32_t paragraphs);  // fatal (memoryRefused) on refusal
void memFree(Segment segment);          // fatal (memoryRefused) on refusal

// A list transfer through one open file. Each open file has its own, so a second file can be
// read while the first stays open where it was.
struct ListTransfer {
    uint16_t transferHandle = 0;
    RecordList* transferList = nullptr;
    uint8_t stopAtEndMark = 0;   // 'Y': the next read stops at an FFFFh word
    uint32_t bytesConsumed = 0;  // file bytes the last read took, recordSize + 2 per record
    uint32_t recordLimit = 0;    // the most records a read may take (0: no limit); one more fails it
};

// A text file read in large pieces into a far buffer that the caller takes with memAlloc and
// gives back: each read overwrites the buffer from its start and never passes its end. Each file
// read has its own, so one can be read while another is.
struct TextFile {
    uint16_t textHandle = 0;
    Segment textBufferSegment = 0;
    uint32_t textBytesRead = 0;  // of the last read; 0 at the end of the file
    bool open = false;

    TextFile() = default;
    TextFile(const TextFile&) = delete;  // one owner for the handle
    TextFile& operator=(const TextFile&) = delete;

    bool textFileOpen(const char* path);
    // Opens only a regular file (links followed), so that a FIFO or device of that name can
    // neither block the open nor feed endless bytes.
    bool textFileOpenRegular(const char* path);
    // Reads up to `count` bytes into the buffer: textBytesRead is what came.
    bool textFileRead(uint32_t count);
    // Closes the file, if it is open.
    void textFileClose();
};

// False when DOS wrote fewer bytes than asked (a full disk) or a write failed.
bool listWriteToOpenFile(const ListTransfer& transfer);
bool listReadFromOpenFile(ListTransfer& transfer);
void waitTicksOrKey(uint16_t ticks);  // until `ticks` clock ticks have passed or a key waits
