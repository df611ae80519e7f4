// A private root for a whole process of the fuzz targets and the benchmark
// programs: a fresh temporary folder that VELMORA_ROOT names (and HOME one
// inside it), so that nothing the process writes reaches the fixed system
// folders ("/Users/Shared", ...), a running print queue's spool or the home
// of the user who runs it.
#pragma once

#include <string>

// Makes "<TMPDIR or /tmp>/<stem>-XXXXXX" and points VELMORA_ROOT and HOME
// into it; aborts when it cannot be made. With keep_given, a VELMORA_ROOT
// already set stands (a developer's chosen root) and nothing is made.
void PrivateRootEnter(const char* stem, bool keep_given);
// Removes the folder PrivateRootEnter made, in the process that made it only
// (a forked child that ends through exit leaves its parent's root alone).
void PrivateRootLeave();

// A mkstemp / mkdtemp template "<root>/<stem>-XXXXXX" below the root that
// VELMORA_ROOT names now (/tmp where none is named), for a process's scratch
// files and folders: they go with the private root instead of piling up in
// /tmp run after run. Call it before the process names a root of its own.
std::string PrivateRootTemplate(const char* stem);
