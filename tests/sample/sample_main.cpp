// main() of the sample program: the host runs SampleWinMain.
#include "host/host.h"
#include "tests/sample/sample_program.h"

int main(int argc, char** argv) {
  return host::RunProgram(argc, argv, sample::SampleProgramInfo(), sample::SampleWinMain);
}
