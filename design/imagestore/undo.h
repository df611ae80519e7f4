// Undo and redo: the calls the image store makes before it changes a sub-line.
#pragma once

// Saves sub-line (row, sub) into the open sub-line step once per step; with
// release 1 then frees its owned data. 0 when the step had to be abandoned.
int U_StoreImage(int row, int sub, int release);
void U_Start(int kind);
void U_Stop();
void U_Reset();
