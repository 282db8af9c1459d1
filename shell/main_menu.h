// The main menu of an interactive run and its exit question.
#pragma once

// Returns when the user has confirmed the end of the program.
void mainMenu();
// The exit confirmation: true when the user wants to end the program (Y, or Esc).
bool exitConfirmed();
