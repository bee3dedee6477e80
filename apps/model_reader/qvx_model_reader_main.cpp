// qvx-model-reader: the program in which the model library's isolated
// reader reads one model file (model/isolated_reader.h starts it). Not for
// running by hand: it takes its request from file descriptor 4.
#include "model/isolated_reader_internal.h"

int main() { return qvx::model::RunReaderProcess(); }
