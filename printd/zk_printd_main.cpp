// zk-printd: launcher (no argument), job daemon (a printer name), layout
// server ("-l"), preview server ("-p").
#include "printd/printd.h"

int main(int argc, char** argv) { return PD_Main(argc, argv); }
