// Stand-in until display capture is implemented: the platform offers none.
#include "ScreenCapture.h"

namespace {
class NoScreenCapture : public ScreenCapture
{
public:
    using ScreenCapture::ScreenCapture;
    bool available() const override { return false; }
    void choose(const QString &, Chosen done) override
    {
        done(std::nullopt, voice::MediaError{QStringLiteral("NotSupportedError"),
                                             QStringLiteral("Captura de tela indisponível.")});
    }
    std::optional<voice::MediaError> start(const ScreenSource &, int, int, int,
                                           FrameCallback) override
    {
        return voice::MediaError{QStringLiteral("NotSupportedError"),
                                 QStringLiteral("Captura de tela indisponível.")};
    }
    void stop() override {}
};
} // namespace

std::unique_ptr<ScreenCapture> ScreenCapture::create(QObject *parent)
{
    return std::make_unique<NoScreenCapture>(parent);
}
