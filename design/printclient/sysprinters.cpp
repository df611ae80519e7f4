// System printers: the printers of the system printing manager merged into
// the printer table. Stands without the shared printing-manager layer until
// it is linked here: the table then keeps its system printers unchanged.
#include "design/printclient/printclient.h"

void ConfigureSystemPrinters() {}
void MacOSX_UpdatePaperSizeList(PrinterRec*) {}
