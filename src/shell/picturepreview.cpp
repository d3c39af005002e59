#include "picturepreview.h"

#include "base/async.h"
#include "base/nativepath.h"
#include "pictures/pictureloader.h"

#include <QLabel>

#include <memory>

namespace ruv {

namespace {

// Decodes the pictures of one preview box one at a time, so that the budget of one decode holds
// for the box however often the user clicks: a picture asked for while another decodes stops
// that one (at its next read) and waits for it to end; only the newest of those waiting is
// decoded at all. A load that waits for a volume that does not answer is left behind at once:
// it holds up nothing, and stops when the volume answers.
class PreviewDecoder : public QObject
{
public:
    using FailureReporter = std::function<void(const Failure &)>;

    static PreviewDecoder &of(QLabel &box)
    {
        if (auto *decoder = box.findChild<PreviewDecoder *>(QString(), Qt::FindDirectChildrenOnly))
            return *decoder;
        return *new PreviewDecoder(box);
    }

    // Shows the picture at `path` once it is decoded, or hands its failure to `reportFailure`.
    void show(const QByteArray &path, PictureKnownBy knownBy, FailureReporter reportFailure)
    {
        Request request {path, knownBy, m_box.devicePixelRatioF(), std::move(reportFailure)};
        if (m_running) {
            m_running->control->stop = true;
            if (!m_running->control->waitingForTheFile) {
                m_waiting = std::move(request); // started once the running one has stopped
                return;
            }
            dropDelivery(m_running->delivery);
            m_running.reset();
        }
        m_waiting.reset();
        start(std::move(request));
    }

private:
    using Loaded = std::pair<QImage, std::optional<Failure>>;
    struct Request
    {
        QByteArray path;
        PictureKnownBy knownBy;
        qreal ratio;
        FailureReporter reportFailure;
    };
    struct Running
    {
        std::shared_ptr<LoadControl> control;
        QPointer<QFutureWatcherBase> delivery;
    };

    explicit PreviewDecoder(QLabel &box)
        : QObject(&box)
        , m_box(box)
    {
    }

    void start(Request request)
    {
        const QSize size = m_box.contentsRect().size() * request.ratio;
        auto control = std::make_shared<LoadControl>();
        auto loading
            = runOnItsOwnThread([path = request.path, knownBy = request.knownBy, size, control] {
                  std::optional<Failure> failure;
                  QImage image = loadPicture(path, size, failure, control.get(), knownBy);
                  return Loaded {std::move(image), std::move(failure)};
              });
        m_running = Running {control, nullptr};
        m_running->delivery = deliver(
            std::move(loading), this, [this, request = std::move(request), control](Loaded loaded) {
                m_running.reset();
                if (control->stop) { // a newer picture was asked for
                    if (m_waiting) {
                        Request next = std::move(*m_waiting);
                        m_waiting.reset();
                        start(std::move(next));
                    }
                    return;
                }
                if (loaded.second) {
                    request.reportFailure(*loaded.second);
                    return;
                }
                QPixmap pixmap = QPixmap::fromImage(loaded.first);
                pixmap.setDevicePixelRatio(request.ratio);
                m_box.setPixmap(pixmap);
            });
    }

    QLabel &m_box;
    std::optional<Running> m_running;
    std::optional<Request> m_waiting;
};

} // namespace

std::optional<Failure> previewPicture(const Pane &pane, QLabel &box,
    std::function<void(const Failure &)> reportFailure, PictureKnownBy knownBy)
{
    const std::string_view name = pane.currentName();
    if (name.empty()) {
        return Failure {Operation::Preview, pane.listedDirectory(), 0,
            QStringLiteral("ファイルが選択されていません")};
    }
    PreviewDecoder::of(box).show(
        joinDirectoryAndName(pane.listedDirectory(), name), knownBy, std::move(reportFailure));
    return std::nullopt;
}

} // namespace ruv
