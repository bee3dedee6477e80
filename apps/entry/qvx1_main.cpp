// Qvx1: the six-view demo. The host reads its own options and calls WinMain.
#include "apps/entry/entry.h"

int main(int argc, char** argv) { return qvx::RunBuiltInProgram("Qvx1", argc, argv); }
