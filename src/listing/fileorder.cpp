#include "fileorder.h"

#include "base/filedescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string_view>
#include <system_error>
#include <thread>

namespace ruv {

namespace {

// What follows a name's last dot, in lower case for ASCII; nothing for a name without one, or
// one whose only dot starts it (.bashrc).
std::string endingOf(std::string_view name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    std::string ending(name.substr(dot + 1));
    for (char &c : ending) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return ending;
}

// Each file's time (in ns) or size, asked for in the open directory by several threads at once
// where there are many: the kernel answers each lookup on its own.
std::vector<int64_t> factsOf(const std::vector<DirectoryContents::Entry> &entries,
    const DirectoryContents &listing, int directory, FileOrder::Key key)
{
    std::vector<int64_t> facts(entries.size(), std::numeric_limits<int64_t>::min());
    auto ask = [&](size_t begin, size_t end) {
        std::string name;
        for (size_t i = begin; i < end; ++i) {
            name.assign(listing.name(entries[i]));
            struct stat status;
            if (::fstatat(directory, name.c_str(), &status, 0) != 0)
                continue;
            facts[i] = key == FileOrder::Key::Size
                ? int64_t(status.st_size)
                : int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
        }
    };
    constexpr size_t kEachThread = 8192;
    const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()),
        (entries.size() + kEachThread - 1) / kEachThread);
    if (threads <= 1) {
        ask(0, entries.size());
        return facts;
    }
    std::vector<std::thread> helpers;
    const size_t share = (entries.size() + threads - 1) / threads;
    for (size_t t = 1; t < threads; ++t) {
        const size_t begin = t * share, end = std::min(entries.size(), begin + share);
        try {
            helpers.emplace_back(ask, begin, end);
        } catch (const std::system_error &) {
            ask(begin, end); // no thread to be had: asked here, in turn
        }
    }
    ask(0, std::min(entries.size(), share));
    for (std::thread &helper : helpers)
        helper.join();
    return facts;
}

} // namespace

void orderFiles(std::vector<DirectoryContents::Entry> &entries, const DirectoryContents &listing,
    const QByteArray &directory, FileOrder order)
{
    if (order.isNatural() || entries.size() < 2)
        return;
    if (order.key == FileOrder::Key::Name) {
        std::reverse(entries.begin(), entries.end());
        return;
    }
    // Sorted as positions in the natural order, so that ties keep it whichever way the key goes.
    std::vector<uint32_t> positions(entries.size());
    std::iota(positions.begin(), positions.end(), 0u);
    if (order.key == FileOrder::Key::Ending) {
        std::vector<std::string> endings;
        endings.reserve(entries.size());
        for (const DirectoryContents::Entry entry : entries)
            endings.push_back(endingOf(listing.name(entry)));
        std::stable_sort(positions.begin(), positions.end(), [&](uint32_t a, uint32_t b) {
            return order.descending ? endings[b] < endings[a] : endings[a] < endings[b];
        });
    } else {
        const FileDescriptor opened(
            ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const std::vector<int64_t> facts = opened.isOpen()
            ? factsOf(entries, listing, opened.get(), order.key)
            : std::vector<int64_t>(entries.size(), 0);
        std::stable_sort(positions.begin(), positions.end(), [&](uint32_t a, uint32_t b) {
            return order.descending ? facts[b] < facts[a] : facts[a] < facts[b];
        });
    }
    std::vector<DirectoryContents::Entry> ordered;
    ordered.reserve(entries.size());
    for (const uint32_t position : positions)
        ordered.push_back(entries[position]);
    entries = std::move(ordered);
}

} // namespace ruv
