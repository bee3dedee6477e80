// QvxDemo2: the four-viewport demo. The host reads its own options and calls WinMain.
#include "apps/entry/entry.h"

int main(int argc, char** argv) { return qvx::RunBuiltInProgram("QvxDemo2", argc, argv); }
