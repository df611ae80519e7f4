// The parts of the print-queue server's reset (NS_Reset) that each source
// file owns.
#pragma once

void NS_ResetConnection();  // ns_conn.cpp: the command deadline
void NS_ResetListing();     // ns_listing.cpp: the cached queue listing
void NS_ResetLog();         // ns_log.cpp: the debug log closed, debug off
void NS_ResetListener();    // ns_listen.cpp: waiting connections and listeners closed
