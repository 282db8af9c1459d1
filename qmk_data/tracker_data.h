// The tracker core's part of QMK's data: scan tables, tracker-file state, report state and the
// buffers its forms point at.
#pragma once
#include <cstddef>
#include <cstdint>
#include "forms/engine/field_buffer.h"
#include "runtime/record_list.h"

constexpr size_t pathCapacity = 81;  // 80 characters and a NUL

struct TrackerData {
    // The scan tables and the tracker-file list shown by the chooser forms.
    RecordList directoryTable = makeRecordList(80, 10);
    RecordList fileTable = makeRecordList(24, 18);
    RecordList trackerDirectories = makeRecordList(80, 18);
    RecordList trackerList = makeRecordList(58, 9);
    ResultBuffer<80> directoryChoice = blankField<ResultBuffer<80>>();  // directory view
    // the compare-with chooser and the second-tracker chooser
    ResultBuffer<58> trackerChoice = blankField<ResultBuffer<58>>();

    // Scan progress window.
    FieldBuffer<32> progressPath = blankField<FieldBuffer<32>>();
    NumericField<6> directoriesShown = blankField<NumericField<6>>();

    // Create-folder question and replace-tracker question.
    FieldBuffer<62> folderShown = blankField<FieldBuffer<62>>();
    FieldBuffer<1> createFolderAnswer = blankField<FieldBuffer<1>>();
    FieldBuffer<8> nameShown = blankField<FieldBuffer<8>>();
    FieldBuffer<1> overwriteAnswer = blankField<FieldBuffer<1>>();

    // Report progress window and print menu.
    FieldBuffer<19> sectionLabel = blankField<FieldBuffer<19>>();
    NumericField<6> reportedCount = blankField<NumericField<6>>();
    FieldBuffer<14> referenceLabel = blankField<FieldBuffer<14>>();
    FieldBuffer<14> currentLabel = blankField<FieldBuffer<14>>();
    ResultBuffer<41> printChoice = blankField<ResultBuffer<41>>();

    // Create dialog.
    FieldBuffer<33> createFolderField = blankField<FieldBuffer<33>>();
    FieldBuffer<8> createPcNameField = blankField<FieldBuffer<8>>();
    FieldBuffer<9> createNameField = blankField<FieldBuffer<9>>();
    // Determine dialog.
    FieldBuffer<38> folderField = blankField<FieldBuffer<38>>();
    FieldBuffer<8> pcNameField = blankField<FieldBuffer<8>>();
    FieldBuffer<38> reportField = blankField<FieldBuffer<38>>();
    FieldBuffer<1> scanNowField = blankField<FieldBuffer<1>>();
    FieldBuffer<1> programFilesField = blankField<FieldBuffer<1>>();
    FieldBuffer<1> saveScanField = blankField<FieldBuffer<1>>();
    FieldBuffer<9> saveNameField = blankField<FieldBuffer<9>>();
    // Comparing notice (the side window of the determine scan) and replace-report question.
    FieldBuffer<13> scanningNotice = blankField<FieldBuffer<13>>();
    FieldBuffer<13> scanningPcName = blankField<FieldBuffer<13>>();
    FieldBuffer<45> reportPathShown = blankField<FieldBuffer<45>>();
    FieldBuffer<1> replaceReportAnswer = blankField<FieldBuffer<1>>();

    // Paths and the names, dates (YY/MM/DD) and times (HH:MM) of the compared tracker files.
    char trackerPath[pathCapacity];
    char savePath[pathCapacity];
    char chosenTrackerName[13];
    char referenceName[13];
    char referenceDate[9];
    char referenceTime[6];
    char secondName[13] = " ";
    char secondDate[9] = " ";
    char secondTime[6];

    // One-shot switches (cleared by the operation that reads them) and listing result.
    bool listOnly;
    bool noCreateOffer;
    bool noTrackerFiles;
    // Only files with a program extension take part in the report.
    bool programFilesOnly;
    // Folders that the scan in the tables could not read in full (0 for tables read from a file).
    uint32_t unreadFolders = 0;
};
