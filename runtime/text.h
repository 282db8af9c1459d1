// Text, number and date helpers for fixed-width, blank-padded fields and NUL-terminated texts.
// Routines that "move a position" return the position reached.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Numbers
char* shortToDigits(uint16_t value, int count, char* lastDigit);  // returns position before first digit
char* longToDigits(uint32_t value, int count, char* lastDigit);
uint16_t textToShort(const char* text);
uint32_t textToLong(const char* text);
void shortToText(uint16_t magnitude, int width, char* field, bool& negative);
void insertThousands(char* field);

// Text
void fillBlanks(char* address, uint32_t count);
void blankLine(char* address);  // 80 blanks
void blankText(char* text);
// copyText / copyWord: no terminator written; both positions end after the copied bytes.
void copyText(const char*& source, char*& destination);
void copyWord(const char*& source, char*& destination);
void copyFarText(const char* source, char* destination);
void copyFarWord(const char* source, char* destination);
bool textEqual(const char* a, const char* b);
void upcaseWord(char* text);
void upcaseText(char* text);
bool isYes(char* character);
void endAtBlank(char* text);
void dropLastChar(char* text);
char* skipWord(char* address);   // at most 60 characters
char* skipToNul(char* address);  // at most 120 characters

// Fields and texts as strings
// The word of a fixed-width field (its text up to the first blank or NUL).
std::string fieldWord(const char* text, size_t width);
// The field's width characters become the value, cut or blank-filled.
void setFieldText(char* text, size_t width, const std::string& value);
// A NUL-terminated copy, cut to the buffer's capacity.
void copyToBuffer(char* destination, size_t capacity, const std::string& text);
// The path with a backslash added when it does not end with one.
std::string withBackslash(std::string path);
// Text for a console line: bytes that would garble it (control codes, non-ASCII) become "?".
std::string printable(std::string text);

// Paths
constexpr char workingBackslash = 0x01;
void pathWorkingForm(char* path70);
void restoreBackslashes(char* text);
char* findWildcard(char* path70);
char* appendAllFiles(char* terminator);  // returns the position of the new NUL
char* lastPathComponent(char* path);     // nullptr when there is no backslash
int countBackslashes(const char*& path);
void selectDrive(char letter);
