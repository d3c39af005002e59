// Path handling: joins, parents, last parts, display text and sort keys, on arbitrary bytes.
// The input is a directory, a NUL, then a name.
#include "base/filename.h"
#include "base/nativepath.h"
#include "listing/naturalorder.h"
#include "listing/wildcardpattern.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\0');
    const QByteArray directory = split < 0 ? input : input.left(split);
    const QByteArray name = split < 0 ? QByteArray() : input.mid(split + 1);

    const QByteArray joined = ruv::joinDirectoryAndName(directory, ruv::view(name));
    require(joined.startsWith(directory) && joined.endsWith(name));
    require(joined.size() == directory.size() + name.size() + (directory.endsWith('/') ? 0 : 1));

    const QByteArray normal = ruv::normalizedDirectory(directory);
    require(ruv::normalizedDirectory(normal) == normal);
    require(!normal.contains("//"));
    require(normal.size() <= 1 || !normal.endsWith('/'));

    const std::string_view last = ruv::lastComponent(directory);
    require(last.find('/') == std::string_view::npos);

    // Taking a path apart as the deletion does, and putting it back together, gives the path.
    if (directory.startsWith('/') && !last.empty()) {
        const QByteArray parent = ruv::parentDirectory(directory);
        require(!parent.isEmpty());
        require(ruv::isSameOrBelow(normal, parent));
        require(ruv::joinDirectoryAndName(parent, last) == normal);
        (void)ruv::WildcardPattern::hasWildcards(
            QString::fromUtf8(last.data(), qsizetype(last.size())));
    }

    // Display text shows every byte: text that can be seen as itself, the rest marked.
    bool marked = true;
    const QString shown = ruv::displayName(ruv::view(input), &marked);
    require(shown.isEmpty() == input.isEmpty());
    if (!marked)
        require(shown.toUtf8() == input);
    if (QString::fromUtf8(input).toUtf8() != input)
        require(marked);

    // Any names, one per line, come out in one order whatever order they went in.
    const QList<QByteArray> names = input.split('\n');
    auto order = [&](bool reversed) {
        QList<QByteArray> result;
        const auto at = [&](size_t i) {
            return ruv::view(names[qsizetype(reversed ? size_t(names.size()) - 1 - i : i)]);
        };
        for (const uint32_t i : ruv::naturalOrder(size_t(names.size()), at))
            result << QByteArray(at(i).data(), qsizetype(at(i).size()));
        return result;
    };
    const QList<QByteArray> forward = order(false);
    require(forward == order(true));
    return 0;
}
