// qvx-model-reader: the program in which the model library's isolated
// reader reads one model file (model/isolated_reader.h starts it). Not for
// running by hand: it takes its request from file descriptor 4. With
// --serve it is a long-lived reader (model/reader_service.h), which takes
// its orders from file descriptor 5 and forks a child for each.
#include <cstring>

#include "model/isolated_reader_internal.h"
#include "model/reader_service.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--serve") == 0) return qvx::model::RunReaderService();
  return qvx::model::RunReaderProcess();
}
