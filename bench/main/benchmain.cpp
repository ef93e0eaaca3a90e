// The main of every benchmark program: the run gets a private sandbox (settings file,
// device directory) before any benchmark creates devices or files.
#include <benchmark/benchmark.h>

#include "sandbox.h"

int main(int argc, char** argv) {
    korvo::test::enterSandbox();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
