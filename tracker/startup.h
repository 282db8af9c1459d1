// QMK start-up, command line and the unattended scan.
#pragma once

[[noreturn]] void qmkMain();
