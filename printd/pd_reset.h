// The parts of the print daemon's reset (PD_Reset) that each source file
// owns: every one drops its file's state and frees what it holds.
#pragma once

void PD_ResetChannel();     // pd_channel.cpp: output channel closed, LPR state dropped
void PD_ResetLayout();      // pd_layout.cpp: page file closed, layout tables freed
void PD_ResetSystemPrint(); // pd_sysprint.cpp: an open system print job cancelled
