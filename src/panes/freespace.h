// Measures the volumes' free space on workers, at most one probe of a volume at a time however
// often it is asked, and tells each figure when it lands, however late: statvfs over a network
// volume can take longer than the window waits.
#pragma once

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <map>
#include <vector>

namespace ruv {

// Starts a probe of each mount point that has none running, and waits up to `patience` for
// them: returns the figures that came in that time (-1 where the volume gives none). The others
// come later to every FreeSpaceProbe.
std::map<QByteArray, qint64> measureFreeSpace(
    const std::vector<QByteArray> &mountPoints, std::chrono::milliseconds patience);

// Hears of every figure that lands, also those that came too late for whoever asked.
class FreeSpaceProbe : public QObject
{
    Q_OBJECT
public:
    explicit FreeSpaceProbe(QObject *parent = nullptr);
    ~FreeSpaceProbe() override;

signals:
    void measured(const QByteArray &mountPoint, qint64 freeBytes);
};

} // namespace ruv
