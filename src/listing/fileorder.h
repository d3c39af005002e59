// The orders a file list can be in: by name (natural order), by ending, by modification time or
// by size, each either way. Ties keep the natural order of their names.
#pragma once

#include "directorycontents.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ruv {

struct FileOrder
{
    enum class Key
    {
        Name,
        Ending,
        Time,
        Size,
    };
    Key key = Key::Name;
    bool descending = false;

    // The way a key sorts first: names and endings from A, times and sizes from the newest and
    // the largest, as the two-pane tools have them.
    static FileOrder firstOf(Key key) { return {key, key == Key::Time || key == Key::Size}; }
    // What a key asks of an order: the same key again turns it round, another starts its own.
    FileOrder askedFor(Key asked) const
    {
        return asked == key ? FileOrder {key, !descending} : firstOf(asked);
    }
    bool isNatural() const { return key == Key::Name && !descending; }
    bool needsFacts() const { return key == Key::Time || key == Key::Size; }
    bool operator==(const FileOrder &) const = default;
};

// Each file's time (in ns) or size as a listing's batches are read, asked for by threads of its
// own while the reading goes on: a sort by time then costs little more than the listing.
class FactsWhileReading
{
public:
    FactsWhileReading(const QByteArray &directory, FileOrder::Key key);
    ~FactsWhileReading();
    FactsWhileReading(const FactsWhileReading &) = delete;
    FactsWhileReading &operator=(const FactsWhileReading &) = delete;

    // What DirectoryContents::read is to tell of each batch.
    DirectoryContents::BatchRead batchRead();
    // Asks for the facts of `entries` of `listing` as well, after those taken before.
    void take(const DirectoryContents &listing, std::span<const DirectoryContents::Entry> entries);
    // Once the read has ended: each file's fact by its entry's offset, in the order taken
    // (nothing where the directory was not read anew, or cannot be opened); the asking threads
    // have ended.
    struct Fact
    {
        uint32_t offset;
        int64_t value;
    };
    std::vector<Fact> finish();

private:
    struct Shared;
    std::unique_ptr<Shared> m_shared;
};

// Puts `entries`, files of `listing` in natural order, into `order`. By time or size it asks for
// each file's facts in `directory` (a link is followed), unless `known` has them all; a file that
// cannot be asked sorts as the oldest and the smallest. It may wait on a slow volume: call it off
// the event loop.
void orderFiles(std::vector<DirectoryContents::Entry> &entries, const DirectoryContents &listing,
    const QByteArray &directory, FileOrder order,
    const std::vector<FactsWhileReading::Fact> &known = {});

} // namespace ruv
