// Find first / find next over the 8.3 view, and the disk transfer area.
#include "platform/dos.h"

namespace dos {

namespace {
FindData& defaultArea() {
    static FindData area{};
    return area;
}
FindData*& currentArea() {
    static FindData* area = &defaultArea();
    return area;
}
}  // namespace

void setDiskTransferArea(FindData* dta) { currentArea() = dta ? dta : &defaultArea(); }
FindData* diskTransferArea() { return currentArea(); }

}  // namespace dos
