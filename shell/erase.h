// The erase list: this PC's tracker files, deleted one by one after a question.
#pragma once

// Shows the erase list until the user leaves it; E erases the highlighted file. A failed
// deletion closes the list with an alert pending.
void eraseTrackerFiles();
// Deletes the tracker file of one list row (its name column); false when DOS refuses.
bool deleteTrackerFile(const char* row);
