// The two dialogs of the main menu that do the tracker's work: create a tracker file, and
// determine the changes since one (report, optional save, view, print).
#pragma once
#include <string>
#include "tracker/tracker_files.h"

// Shows the report in workPath with the lister; installed by the program's start-up (the
// tracker core does not reach the shell). While null the report is not shown.
extern bool (*viewReportHook)();

// Scans the drives and saves the scan as a tracker file (the create dialog).
void createTrackerFile();
// Compares the drives, or a second tracker file, with a chosen tracker file (the determine
// dialog). Every way out releases the tables and closes the tracker files.
void determineChanges();

// The report file the determine dialog proposes: the configured report path and "HARDDRIV.RPT".
std::string configuredReportFile();
// Picks a second tracker file of the dialog's folder with the chooser (in the dialog, the
// second-tracker chooser form) and reads its tables as the current side; the file is closed
// again (its stop kept), and trackerPath names it. False on Esc, no tracker file, or a read failure.
bool readSecondTracker(TrackerFile& second, const TrackerChooser& choose);
// The report file named in the dialog may be written: its folder exists, and an existing file
// may be replaced (the replace-report question). On failure an alert is posted (the dialog
// starts again on the report field).
bool checkReportFile();
