// Benchmarks on slow and remote volumes: how long the event loop stalls while a pane lists,
// copies to or previews from a volume that takes seconds for every operation, and how a pane
// and a copy fare over sshfs against the plain tools on the same mount. Also how long it stalls
// while a pane follows a burst of changes on the local disk.
#pragma once

#include <QByteArray>

#include <array>

#include <benchmark/benchmark.h>

// The longest stall in ms of each everyday handling, -1 when not measured.
struct HandlingStalls
{
    double copy = -1; // a copy of a small file, to its end
    double deletion = -1; // a delete to the trash
    double failure = -1; // a copy that fails, and its message
    double mount = -1; // another volume mounted
};

namespace ruv {
class MainWindow;
}

// Shows `window` as maximised on a 1920 x 1080 screen, where the file lists show each file's
// size and time in columns: the figures are taken at that size.
void showMaximised(ruv::MainWindow &window);

// Over a slow network, each operation takes this long.
constexpr int kNetworkDelayMs = 300;

struct Stalls
{
    double listing = -1; // the longest stall in ms, -1 when not measured
    double copying = -1;
    double previewing = -1;
    // Browsing a local folder of 10k files and typing a pattern while that copy runs.
    double browsingDuringCopy = -1;
    HandlingStalls handlings; // on a mount of kNetworkDelayMs an operation
};

// The handlings' stalls with both panes on the local disk, in new folders under `root`.
HandlingStalls measureLocalHandlings(const QByteArray &root);

// The longest stall in ms while a compare of a folder of 100,000 files, which the other pane's
// folder lacks, runs and lands (every row marked and chosen), in new folders under `root`.
double measureCompareStall(const QByteArray &root);

// The longest stall in ms while a pane follows another program that writes 10,000 files into
// the folder it shows, in a new folder under `root`.
double measureFollowingStall(const QByteArray &root);

// How far, in percent, the time left a job tells at a quarter, a half and three quarters of a
// durable 1 GiB copy onto a slow mount (`slowfs`, a millisecond an operation and two seconds a
// flush) is from the time the copy then really took; -1 where not measured.
std::array<double, 3> measureTimeLeft(const QByteArray &slowfs, const QByteArray &root);

// Mounts `slowfs` with `delayMs` per operation under `root`, measures, and unmounts.
Stalls measureStalls(const QByteArray &slowfs, const QByteArray &root, int delayMs);

// Registers "refresh 10k over sshfs" / "ls -f 10k over sshfs" and "copy 256 MiB into sshfs" /
// "cp 256 MiB into sshfs", on the mounted `remote` whose files lie in `backing`.
void registerRemote(const QByteArray &remote, const QByteArray &backing, const QByteArray &local);
// Rows on an sshfs mount whose connection has the round trip of a distant server (40 ms, through
// the tests' delaying proxy), beside the plain tools on the same mount: small files onto it one
// set and one folder at a time, and a large file onto and off it.
void registerDistant(const QByteArray &distant, const QByteArray &local);
