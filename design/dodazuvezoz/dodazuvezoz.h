// DodaZuvezoz: the mode of the design application that drives an inkjet
// head-controller board over TCP (bitstream and firmware, heater, waveform,
// temperatures and voltages, image upload, firing). The board threads hand
// their state to the mode window, which reads it on its timer.
#pragma once

struct XwMenuItem;
struct XwToolbarItem;

// Function codes the mode handles: DW_FIRST_CODE..DW_LAST_CODE, and
// DW_WAVEFORM_CODE + n for waveform n of the waveform menu.
constexpr int DW_FIRST_CODE = 668;
constexpr int DW_LAST_CODE = 676;
constexpr int DW_WAVEFORM_CODE = 65200;

// The mode's handler: 3 opens the DodaZuvezoz window; 4 and 778 close it;
// 5, 6, 779 and 769 refresh it (6 also its toolbar controls); 783 runs the
// function code in the current event's item word. Returns the current event's
// word 3.
int DodaZuvezoz(int code);

// Fills the menu table with one item per waveform file ("*.wf" of the
// waveform folder, name order): text the file name, id first_id + i, then an
// empty record. With no files the table is left as it is.
void DW_ListWaveforms(XwMenuItem* menu, int first_id);

// The DodaZuvezoz toolbar; in DodaZuvezoz mode it is the whole main toolbar.
extern XwToolbarItem TB_DodaZuvezoz[];
