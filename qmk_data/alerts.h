// The alert line, the menu notice, field copies and the date-time stamp.
#pragma once
#include <cstdint>

void postAlert(const char* message);
void showAlertLine();
bool hideAlertLine(bool cancelled);  // passes the caller's result through
void postMenuNotice(const char* message);
void copyToField(char* destination, char* source, int width);  // honours upcaseNextCopy
void copyFarToField(char* destination, const char* source, int width);
void stampNow();
