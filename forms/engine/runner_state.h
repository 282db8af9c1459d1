// The runner's state and the services that its parts (window stack, interaction, menus, lists,
// fields, key reader) share. Internal to the engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include "forms/engine/form_resource.h"
#include "forms/engine/runner.h"
#include "platform/pc/keyboard.h"

namespace engine {

constexpr int saveStackBytes = 20480;  // rectangles of saved cells
constexpr int saveAreaBytes = 20640;   // plus one saved screen row for the diagnostic line
constexpr int saveStarts = 20;         // start offsets: at most 19 rectangles at once
constexpr int toggleSlots = 20;
constexpr int openWindowSlots = 20;
constexpr uint8_t highlightNormal = 0x70;  // black on light grey
constexpr uint8_t highlightBright = 0x0F;  // bright white on black
constexpr uint8_t shadowAttribute = 0x08;  // dark grey on black

namespace keys = platform::keys;

// Why the focus moves on to the next item: Tab and Down go round to the first item, the others
// complete the run when they pass the last one.
enum class Advance : uint8_t { tab, down, enter, filled, skip };

// One per ChoiceMenu or PickList item, made when the item is drawn.
struct SelectionSlot {
    uint8_t barColumn, barRow;  // cell of the bar's first character
    int entry;                  // ChoiceMenu: current entry; PickList: bar row within the box
    bool chosen;
    // PickList page
    uint32_t top;      // 1-based number of the first record shown (0 = the list is empty)
    int rowsShown;     // rows written with a record
    bool endOnPage;    // the list's last record is on the page
};

// What belongs to one run of a form: a run nested in another sets its own and puts the
// enclosing run's back when it ends.
struct RunFrame {
    uint8_t* form;
    uint16_t windowOffset, runsOffset, linesOffset, itemsOffset;
    uint8_t column, row, width, height, windowFlags;  // the window record as stored
    uint8_t originColumn, originRow;                  // where the window is drawn
    int itemCount;    // at most form::maxItems
    int currentItem;  // 0-based
    uint8_t cursorColumn, cursorRow;
    FormRequest request;  // this run's request (the interaction takes its startItem)
    bool statusForm;
    bool done;
};

struct RunnerState : RunFrame {
    char formId[5];
    char previousFormId[5];
    uint8_t highlight;
    bool insertMode;
    int editPosition;
    bool fieldUntouched;  // no key has been given to the current field since it was entered
    uint8_t biosCursorRow, biosCursorColumn;
    uint8_t itemColumn[form::maxItems], itemRow[form::maxItems];  // stored item positions
    bool dataAdvanced[form::maxItems];  // numeric field pointed at its text for the run
    SelectionSlot slots[form::maxItems];
    uint8_t* toggleTable[toggleSlots];
    char openIds[openWindowSlots][5];
    bool openSaved[openWindowSlots];  // false when the save was refused for lack of room
    int openCount;
    int openOverflow;                 // windows opened while the id list was full
    int saveIndex;                    // rectangles on the save stack
    uint8_t activePage;
};

extern RunnerState runnerState;
// The last window left on screen is a status window: a status form run next is drawn over it
// without a save. It spans runs, so it is the engine's, not a run's.
extern bool keptStatusWindow;
extern uint8_t saveArea[saveAreaBytes];
extern uint16_t saveStart[saveStarts];

inline form::FormResource currentForm() { return form::FormResource(runnerState.form); }
inline form::ItemRecord& item(int index) { return currentForm().item(index); }

// Program data reached through an item's offsets; nullptr when `bytes` from `offset` do not lie
// inside the program's data.
uint8_t* dataAt(uint16_t offset, size_t bytes);

// Video memory cells, clipped to the screen.
bool onScreen(int column, int row);
uint8_t* cellAt(int column, int row);  // nullptr off screen
void putChar(int column, int row, uint8_t character);
void putAttribute(int column, int row, uint8_t attribute);
void putCell(int column, int row, uint8_t character, uint8_t attribute);
// An attribute taken from a form, converted on a mono display.
uint8_t formAttribute(uint8_t attribute);
// Places the BIOS cursor on a cell; it becomes the runner's cursor cell and the cell
// that atCursor pop-ups are placed by.
void placeCursor(uint8_t column, uint8_t row);
extern uint8_t lastCursorColumn, lastCursorRow;
void setInsertCursor(bool insert);
void setBrightBackgrounds();
void setBlinking();
bool mousePresent();
// Moves the pointer; the cell becomes its last known cell, so that it is no movement.
void mouseToCell(uint8_t column, uint8_t row);
extern int mouseColumn, mouseRow;  // the pointer's last known cell
void resetKeyReader();

// Window stack
// Palette, open-window id and rectangle; false when the status window is already on screen.
bool saveWindow();
void drawShadow();
void restoreWindow();
bool formIdOpen(const char* formId);
void paintRuns();

// Items
void drawItems();
void restoreItems();
bool runInteraction();  // returns `cancelled`

// ChoiceMenu
void drawMenu(int index);
void showMenuBar(int index);
void hideMenuBar(int index);
void storeMenuChoice(int index);
void menuDown(int index);
void menuUp(int index);
void menuJump(int index, uint8_t character);
int menuEntryAt(int index, int column, int row);  // -1 when the cell shows no entry
void menuSelect(int index, int entry);

// PickList
void drawList(int index);
bool listHasRecords(int index);
void showListBar(int index);
void hideListBar(int index);
void storeListChoice(int index);
void listDown(int index);
void listUp(int index);
void listPageDown(int index);
void listPageUp(int index);
void listHome(int index);
void listEnd(int index);
void listSearch(int index, uint8_t character);
void endBrowseRun(int index);
int listRowAt(int index, int column, int row);  // row of the box, -1 when it shows no record
void listSelectRow(int index, int boxRow);
int listTopRow(int index);     // screen row of the box's top row
int listBottomRow(int index);  // screen row of the box's last row

// TextField and OutputField
void drawField(int index);
void enterField(int index);
void leaveFieldHighlight(int index);
bool exitCheck(int index);  // false after a failed check (its pop-up has been shown)
void fieldKey(int index, uint16_t key);
// Whether a typed character goes into the text field: 20h-7Fh, and in a search field (one that
// offers its last text) 80h-FEh too, so that accented letters can be looked for.
bool fieldTakes(int index, uint8_t character);
void storeNumericFields();
void placeEditCursor(int index);

// Interaction moves, used by the fields and the key reader
void nextItem(Advance cause);
void previousItem();
bool acceptForm();
// A left click during the interaction: moves the bar, selection or focus to what was clicked.
// True when it was the current entry of a menu or list, which the click then chooses as Enter.
bool clickItem(int column, int row);
// readKey for the interaction: a click on an item acts on that item.
uint16_t readInteractionKey();

// Library pop-ups run beside the interrupted run: its state is copied aside and back.
bool runNestedForm(uint8_t* form);
extern const uint8_t* lastNestedForm;  // the last pop-up run so (for tests and diagnosis)

// Back to the state at program start.
void resetVideoServices();
void resetDiagnosticLine();

// Diagnostic line
void toggleDiagnosticLine();
void showDiagnosticLine();
bool diagnosticLineOn();

}  // namespace engine
