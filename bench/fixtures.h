// Files the benchmarks run on, made in a temporary directory and removed afterwards.
#pragma once

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

struct Fixtures
{
    QByteArray root;
    QByteArray empty; // a directory without files
    QByteArray tenK; // 10,000 empty files with mixed names
    // Three names in a thousand of these start with a bracket, a full-width digit or an
    // accented letter, as in a real document folder.
    QByteArray hundredK; // 100,000
    QByteArray hundredKJapanese; // 100,000 with Japanese names
    QByteArray oneM; // 1,000,000, when asked for
    QByteArray hundredKPlain; // 100,000 with mixed names only, none of those
    QByteArray bigFile; // 1 GiB of data
    QByteArray copyTarget;
    QByteArray sparseFile; // 4 GiB that hold 8 KiB of data, the rest holes
    QByteArray sparseCopyTarget;
    QByteArray jpeg; // a 6000 x 4000 JPEG
    QByteArray photos; // 1000 files of 64 KiB, as a camera's folder
    QByteArray trip; // 1000 folders of 10 small files each
    QByteArray manyCopies; // where the copies of those two go

    enum class Part
    {
        All,
        Listings, // no 1 GiB file, JPEG or copies: a quick look at listing
        None, // the root and its empty directory: a quick look at the stalls
    };
    static Fixtures make(const QByteArray &parent, bool withMillion, Part part = Part::All);
    void remove() const;
};

// Names like "aaaa…ab7a": the worst case for a pattern like "a*a*a*a*a*a*b".
std::vector<std::string> matcherWorstCaseNames(int count);

// `count` empty files with mixed names in a new directory `path`, dated in the past.
QByteArray makeDirectoryOfFiles(const QByteArray &path, int count);
// The same with a few names in a thousand starting with a bracket, a full-width digit or an
// accented letter.
QByteArray makeDirectoryOfRealFiles(const QByteArray &path, int count);
// Japanese names, with those few as well.
QByteArray makeDirectoryOfJapaneseFiles(const QByteArray &path, int count);
// A file of `bytes` bytes of data, flushed.
void makeBigFile(const QByteArray &path, long long bytes);

// Runs a baseline's program, its output thrown away; one that fails skips the run with an error.
void runProcess(benchmark::State &state, std::vector<const char *> argv);

// A row whose each run is one iteration, timed `repetitions` times: work of seconds or minutes
// on a remote volume.
template<typename Function> void addTimedOnce(const char *name, Function function, int repetitions)
{
    benchmark::RegisterBenchmark(name, function)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true);
}
