/*
 * Turns the kernel's mount table into records and finds the one for a device number. The text from
 * readMountTable goes through parseMountLines, and mountLineOf searches the result. An unreadable
 * table ends as no match, since empty text yields no records.
 */
#include "mounttable.h"

#include <QFile>

#include <sys/sysmacros.h>

namespace ruv {

namespace {

// mountinfo escapes space, tab, newline and backslash as octal.
QByteArray unescapeOctal(QByteArrayView field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash; a shorter tail is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArrayView digits = field.sliced(i + 1, 3);
            bool ok = true;
            int value = 0;
            for (char d : digits) {
                ok = ok && d >= '0' && d <= '7';
                // For "\040" the value goes 0, 4, 32, a space.
                value = value * 8 + (d - '0');
            }
            if (ok) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

} // namespace

std::vector<MountLine> parseMountLines(QByteArrayView text)
{
    // "36 35 0:44 / /mnt/smb rw,nosuid shared:1 - fuse.smbnetfs smbnetfs rw": the device and
    // the mount point, then past the optional fields and "-", the type and the source.
    std::vector<MountLine> lines;
    for (const QByteArray &line : text.toByteArray().split('\n')) {
        // Split before unescaping, or an escaped space in a mount point would shift the later
        // fields.
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields varies, so type and source are counted from the "-": at
        // index 7 in the example, they are 8 and 9.
        const qsizetype separator = fields.indexOf(QByteArrayLiteral("-"));
        if (fields.size() < 5 || separator < 0 || separator + 2 >= fields.size())
            continue;
        const QList<QByteArray> numbers = fields[2].split(':');
        bool majorOk = false, minorOk = false;
        const unsigned majorNumber = numbers.value(0).toUInt(&majorOk);
        // Without a colon, value(1) is empty and fails to convert, so the line is skipped.
        const unsigned minorNumber = numbers.value(1).toUInt(&minorOk);
        if (numbers.size() != 2 || !majorOk || !minorOk)
            continue;
        lines.push_back({makedev(majorNumber, minorNumber), unescapeOctal(fields[4]),
            fields[separator + 1], unescapeOctal(fields[separator + 2])});
    }
    return lines;
}

QByteArray readMountTable()
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    return table.open(QIODevice::ReadOnly) ? table.readAll() : QByteArray();
}

std::optional<MountLine> mountLineOf(const std::vector<MountLine> &lines, dev_t device)
{
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->device == device)
            return *line;
    }
    return std::nullopt;
}

} // namespace ruv
