// The jobs' benchmarks run real widgets: a QApplication on the offscreen platform around Google Benchmark.

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The disk is not what these figures are about: both the server's files and the local ones live in memory
    // when the machine offers a tmpfs (TMPDIR set by the caller wins).
    if (std::getenv("TMPDIR") == nullptr && ::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
