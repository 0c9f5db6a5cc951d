// The anchor of the start-up benchmark: a Qt Widgets hello-world that shows one Chinese label in
// the program's style and font, and writes "painted" with the monotonic clock's reading to the log
// named by MIRROWBY_DESKTOP_LOG once it has been drawn for the first time, as the program does for
// its windows.

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QStyleFactory>

#include <chrono>

namespace {

class FirstPaint final : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            // Queued behind the paint that is about to happen, so the moment is that of the
            // finished frame, text and all.
            QMetaObject::invokeMethod(
                this,
                [] {
                    const auto now = std::chrono::steady_clock::now().time_since_epoch();
                    QFile log(qEnvironmentVariable("MIRROWBY_DESKTOP_LOG"));
                    if (log.open(QIODevice::Append))
                        log.write("painted\tAnchor\t" +
                                  QByteArray::number(
                                      std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) +
                                  '\n');
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font;
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Sans Serif")});
    font.setPixelSize(12);
    QApplication::setFont(font);
    QLabel label(QStringLiteral("你好，世界"));
    FirstPaint watch;
    label.installEventFilter(&watch);
    label.resize(390, 212);
    label.show();
    return app.exec();
}
